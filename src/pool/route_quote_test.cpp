// The route quote's hop check: a hop must take in the token the hop before it pays out, in either
// direction of either hop, or the route is not quoted at all.
#include "pool/route_quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr {
namespace {

Pubkey route_mint(uint8_t tag) {
  Pubkey key{};
  key.bytes.fill(tag);
  return key;
}

PoolAccount route_pool(uint8_t mint0, uint8_t mint1) {
  PoolAccount p{};
  p.mint0 = route_mint(mint0);
  p.mint1 = route_mint(mint1);
  p.balance0 = 1'000'000;
  p.balance1 = 1'000'000;
  p.amp = 1;
  p.fee_bps = 30;
  return p;
}

TEST(RouteQuoteHops, HopsThatDoNotConnectAreNamed) {
  struct Case {
    std::string name;
    std::vector<PoolAccount> pools;
    std::vector<uint8_t> directions;
    size_t gap_hop;       // 0: connected
    uint8_t takes, pays;  // mint tags of the gap
  };
  const std::vector<Case> cases = {
      {"A/B then B/C, 0to1 twice", {route_pool(1, 2), route_pool(2, 3)}, {0, 0}, 0, 0, 0},
      {"A/B then C/B, 0to1 then 1to0", {route_pool(1, 2), route_pool(3, 2)}, {0, 1}, 0, 0, 0},
      {"B/A then B/C, 1to0 then 0to1", {route_pool(2, 1), route_pool(2, 3)}, {1, 0}, 0, 0, 0},
      {"hop 1 pays B, hop 2 takes C", {route_pool(1, 2), route_pool(3, 4)}, {0, 0}, 2, 3, 2},
      {"hop 2 in the wrong direction", {route_pool(1, 2), route_pool(2, 3)}, {0, 1}, 2, 3, 2},
      {"hop 1 in the wrong direction", {route_pool(1, 2), route_pool(2, 3)}, {1, 0}, 2, 2, 1},
      {"the third hop", {route_pool(1, 2), route_pool(2, 3), route_pool(4, 5)}, {0, 0, 0}, 3, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RouteQuote q = quote_route(c.pools, c.directions, 1000);
    EXPECT_EQ(q.gap_hop, c.gap_hop);
    if (c.gap_hop == 0) {
      EXPECT_GT(q.amount_out, 0u);
      EXPECT_EQ(q.hop_out.size(), c.pools.size());
      EXPECT_EQ(q.hop_out.back(), q.amount_out);
      continue;
    }
    // Nothing is quoted for a route the program cannot make.
    EXPECT_EQ(q.amount_out, 0u);
    EXPECT_TRUE(q.hop_out.empty());
    EXPECT_EQ(q.gap_takes_in, route_mint(c.takes));
    EXPECT_EQ(q.gap_previous_pays_out, route_mint(c.pays));
    EXPECT_EQ(route_gap_refusal(q),
              "Error: hop " + std::to_string(c.gap_hop) + " does not connect: it takes " +
                  to_base58(route_mint(c.takes)) + " in, hop " + std::to_string(c.gap_hop - 1) +
                  " pays " + to_base58(route_mint(c.pays)) + " out");
  }
}

// The application's copy of the pools is quoted the same way.
TEST(RouteQuoteHops, ViewedPoolsQuoteAsAccountsDo) {
  const std::vector<PoolAccount> accounts = {route_pool(1, 2), route_pool(3, 2)};
  const std::vector<uint8_t> directions = {0, 1};
  std::vector<PoolViewFields> viewed;
  for (const PoolAccount& a : accounts) viewed.push_back(pool_view_fields(a));
  const RouteQuote a = quote_route(accounts, directions, 5000);
  const RouteQuote v = quote_route(std::span<const PoolViewFields>(viewed), directions, 5000);
  EXPECT_GT(a.amount_out, 0u);
  EXPECT_EQ(v.amount_out, a.amount_out);
  EXPECT_EQ(v.hop_out, a.hop_out);
  viewed[1].mint1 = route_mint(9);
  EXPECT_EQ(quote_route(std::span<const PoolViewFields>(viewed), directions, 5000).gap_hop, 2u);
}

}  // namespace
}  // namespace vmr
