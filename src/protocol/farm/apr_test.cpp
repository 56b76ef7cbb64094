#include "protocol/farm/apr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr {
namespace {

TEST(FarmApr, ListCell) {
  struct Case {
    uint64_t rate, staked;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, 5'000'000, "N/A"},
      {1'000, 0, "N/A"},
      {0, 0, "N/A"},
      // 1 x 31,536,000 / 3,153,600,000 x 100 = 1.0
      {1, 3'153'600'000, "1.0%"},
      // 10 x 31,536,000 / 31,536,000 x 100 = exactly 1000: no longer shown
      {10, 31'536'000, "N/A"},
      // just below 1000, rounded up in the cell
      {10, 31'536'001, "1000.0%"},
      {10, 315'360'000, "100.0%"},
      {1'000, 1'000'000'000'000'000, "0.0%"},
      // products past 2^64 must not wrap (wrapped, the second would read 72.7%)
      {1'000'000'000'000, UINT64_MAX, "171.0%"},
      {1'000'000'000'000, 18'000'000'000'000'000'000ull, "175.2%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " / " + std::to_string(c.staked));
    EXPECT_EQ(farm_list_apr_text(c.rate, c.staked), c.text);
  }
}

TEST(FarmApr, PercentHasNoCap) {
  EXPECT_FALSE(farm_apr_percent(0, 1).has_value());
  EXPECT_FALSE(farm_apr_percent(1, 0).has_value());
  ASSERT_TRUE(farm_apr_percent(10, 31'536'000).has_value());
  EXPECT_DOUBLE_EQ(*farm_apr_percent(10, 31'536'000), 1000.0);
  EXPECT_DOUBLE_EQ(*farm_apr_percent(1'000, 1), 3'153'600'000'000.0);
}

}  // namespace
}  // namespace vmr
