// The route quote against the pool family's quote routine hop by hop, and the slippage rule.
#include "protocol/flashroute/route_quote.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pool/quote.hpp"

namespace vmr::testing {
namespace {

PoolAccount pool_of(uint64_t balance0, uint64_t balance1, uint64_t amp, uint64_t fee_bps) {
  PoolAccount p{};
  p.balance0 = balance0;
  p.balance1 = balance1;
  p.amp = amp;
  p.fee_bps = fee_bps;
  return p;
}

// The chain written out with the pool family's routine, one hop at a time.
uint64_t chained(const std::vector<PoolAccount>& pools, const std::vector<uint8_t>& dirs,
                 uint64_t amount) {
  for (size_t i = 0; i < pools.size(); ++i) {
    const uint64_t in = dirs[i] == 0 ? pools[i].balance0 : pools[i].balance1;
    const uint64_t out = dirs[i] == 0 ? pools[i].balance1 : pools[i].balance0;
    amount = quote_swap_out_checked(in, out, amount, pools[i].amp, pools[i].fee_bps).value();
  }
  return amount;
}

TEST(RouteQuote, EachHopIsThePoolQuoteOfThePreviousHopsOutput) {
  struct Case {
    std::string name;
    std::vector<PoolAccount> pools;
    std::vector<uint8_t> dirs;
    uint64_t amount;
  };
  const std::vector<Case> cases = {
      {"two volatile hops, 0to1 then 0to1",
       {pool_of(1'000'000, 2'000'000, 1, 30), pool_of(5'000'000, 1'000'000, 0, 25)},
       {0, 0},
       10'000},
      {"stable then volatile, 1to0 then 0to1",
       {pool_of(50'000'000, 49'000'000, 200, 4), pool_of(9'000'000, 3'000'000, 1, 30)},
       {1, 0},
       1'000'000},
      {"three hops, mixed directions and amplifications",
       {pool_of(1'000'000'000, 2'000'000'000, 100, 4), pool_of(7'000'000, 9'000'000, 1, 100),
        pool_of(3'000'000'000, 3'100'000'000, 2000, 1)},
       {0, 1, 0},
       250'000},
      {"three hops that eat into thin pools",
       {pool_of(10'000, 10'000, 1, 30), pool_of(10'000, 10'000, 1, 30),
        pool_of(10'000, 10'000, 1, 30)},
       {1, 1, 0},
       9'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RouteQuote q = quote_route(c.pools, c.dirs, c.amount);
    EXPECT_EQ(q.failed_hop, 0u);
    const uint64_t expected = chained(c.pools, c.dirs, c.amount);
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(q.amount_out, expected);
    // Not the one-hop quote of the input, nor the input itself.
    EXPECT_NE(q.amount_out, c.amount);
  }
}

TEST(RouteQuote, AHopWithoutOutputIsNamed) {
  // The second pool holds none of the token the route wants out of it.
  const std::vector<PoolAccount> pools = {pool_of(1'000'000, 1'000'000, 1, 30),
                                          pool_of(1'000'000, 0, 1, 30),
                                          pool_of(1'000'000, 1'000'000, 1, 30)};
  RouteQuote q = quote_route(pools, std::vector<uint8_t>{0, 0, 0}, 5'000);
  EXPECT_EQ(q.failed_hop, 2u);
  EXPECT_EQ(q.amount_out, 0u);
  // An input too small to buy anything at the first hop.
  q = quote_route(
      std::vector<PoolAccount>{pool_of(1'000'000, 10, 1, 30), pool_of(1'000'000, 1'000'000, 1, 30)},
      std::vector<uint8_t>{0, 0}, 1);
  EXPECT_EQ(q.failed_hop, 1u);
}

TEST(RouteQuote, SlippageTextIsReadExactly) {
  struct Case {
    std::string text;
    std::optional<uint64_t> billionths;
  };
  const std::vector<Case> cases = {
      {"0.5", 5'000'000},
      {"1", 10'000'000},
      {"0", 0},
      {"100", 1'000'000'000},
      {"2.25", 22'500'000},
      {".1", 1'000'000},
      {"0.01", 100'000},  // one basis point
      // Less than a basis point, or a tail of one, is not the tolerance typed: never dropped.
      {"0.005", std::nullopt},
      {"0.00000019", std::nullopt},
      {"100.0000001", std::nullopt},
      {"-0.5", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1e-1", std::nullopt},
      {"nan", std::nullopt},
      {"0.5%", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_slippage_percent(c.text);
    if (c.billionths) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, *c.billionths);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), Error::InvalidArgument);
    }
  }
}

TEST(RouteQuote, MinimumIsTheQuoteLessTheSlippageRoundedDown) {
  struct Case {
    uint64_t expected, slippage, min_out;
  };
  const std::vector<Case> cases = {
      {1000, 5'000'000, 995},   {999, 5'000'000, 994},  // 994.005
      {1000, 0, 1000},          {1000, 1'000'000'000, 0},
      {1000, 2'000'000'000, 0}, {UINT64_MAX, 5'000'000, 18354510353341003856ull},  // no 64-bit wrap
      {0, 5'000'000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.expected) + " " + std::to_string(c.slippage));
    EXPECT_EQ(min_out_after_slippage(c.expected, c.slippage), c.min_out);
  }
}

}  // namespace
}  // namespace vmr::testing
