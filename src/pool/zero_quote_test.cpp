// The minimum actually signed for a quote: slippage or a percentage floor may round a small quote
// down to nothing, but a nonzero quote never yields a minimum of 0.
#include "pool/zero_quote.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/saturating.hpp"
#include "pool/trade_amounts.hpp"

namespace vmr {
namespace {

TEST(ProtectedMinOut, ANonzeroQuoteNeverYieldsAMinimumOfZero) {
  struct Case {
    uint64_t quote;
    uint64_t slippage_bps;
    uint64_t min_out;
  };
  const Case cases[] = {
      {0, 0, 0},     {0, 50, 0},     {0, 10000, 0},  // refused before signing
      {1, 0, 1},     {1, 50, 1},     {1, 10000, 1},  // 0.995 and 0 lift to 1
      {2, 0, 2},     {2, 50, 1},     {2, 10000, 1},  // 1.99 rounds down to 1
      {199, 0, 199}, {199, 50, 198}, {199, 10000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quote) + " @" + std::to_string(c.slippage_bps) + " bps");
    EXPECT_EQ(protected_min_out(c.quote, swap_min_out(c.quote, c.slippage_bps)), c.min_out);
  }
}

TEST(ProtectedMinOut, APercentageFloorHoldsAtOne) {
  struct Case {
    uint64_t quote;
    uint64_t min_out;
  };
  // 95% of the quote, rounded down.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {19, 18}, {20, 19}, {199, 189}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quote);
    EXPECT_EQ(protected_min_out(c.quote, mul_div_saturating(c.quote, 95, 100)), c.min_out);
  }
}

TEST(ProtectedMinOut, AMinimumGivenAboveTheRuleIsKept) {
  EXPECT_EQ(protected_min_out(5, 7), 7u);
  EXPECT_EQ(protected_min_out(1, 1), 1u);
  EXPECT_EQ(protected_min_out(UINT64_MAX, UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace vmr
