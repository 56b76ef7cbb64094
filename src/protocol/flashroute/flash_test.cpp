// The flash-loan fee estimate of the preview.
#include "protocol/flashroute/flash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vmr::testing {
namespace {

// The cases sit on both sides of each threshold: 9'999 and 10'000 per million for the first extra
// point, 90 and 91 percent for the cap.
TEST(FlashFeeEstimate, BaseFeePlusOneBpsPerWholePercentBorrowedUpToOnePercent) {
  constexpr uint64_t kMax = UINT64_MAX;
  struct Case {
    std::string name;
    uint64_t amount0, amount1, balance0, balance1;
    uint64_t fee_bps, fee;
  };
  // In the last row the loan is 2^64 + 4, which would wrap to 4 in 64 bits. Against reserves of
  // 2^65 - 2 it makes 50 whole percent, hence 9 + 50 = 59 bps. In the row before it, loan and
  // reserves are equal, so 100 percent is cut to 91.
  const std::vector<Case> cases = {
      {"1% of the reserves", 10'000, 0, 500'000, 500'000, 10, 10},
      {"95% is capped at 100 bps", 950'000, 0, 500'000, 500'000, 100, 9'500},
      {"91% reaches the cap", 0, 910'000, 500'000, 500'000, 100, 9'100},
      {"90% stays below it", 0, 900'000, 500'000, 500'000, 99, 8'910},
      {"both tokens count together", 5'000, 5'000, 400'000, 600'000, 10, 10},
      {"just under 1% truncates to the base fee", 9'999, 0, 1'000'000, 0, 9, 8},
      {"a tiny loan pays the base rate, rounded down to nothing", 100, 0, 1'000'000'000, 0, 9, 0},
      {"a pool without reserves gives the maximum", 1'000, 0, 0, 0, 100, 10},
      {"sums past 64 bits do not wrap", kMax, kMax, kMax, kMax, 100, 368934881474191032ull},
      {"a product past 64 bits does not wrap", kMax, 5, kMax, kMax, 59, 108835790034886354ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FlashFeeEstimate e = estimate_flash_fee(c.amount0, c.amount1, c.balance0, c.balance1);
    EXPECT_EQ(e.fee_bps, c.fee_bps);
    EXPECT_EQ(e.fee, c.fee);
  }
}

}  // namespace
}  // namespace vmr::testing
