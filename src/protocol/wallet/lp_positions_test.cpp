// The valuation of LP positions: a position's part of each pool balance, and which position is
// the largest.
#include "protocol/wallet/lp_positions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vmr {
namespace {

TEST(LpPositions, ShareOfABalanceIsExactAndRoundedDown) {
  struct Case {
    uint64_t balance, lp, supply, want;
  };
  const std::vector<Case> cases = {
      {3'000'000, 1'000'000'000, 4'000'000'000, 750'000},
      {10, 1, 3, 3},           // 3.33 rounds down
      {1'000'000, 500, 0, 0},  // no supply: no share
      {0, 5, 10, 0},
      // Past the f64 mantissa: 2^63 x 1/3, exactly.
      {9'223'372'036'854'775'808ULL, 1, 3, 3'074'457'345'618'258'602ULL},
      // More LP than supply (a broken pool) saturates instead of wrapping.
      {18'446'744'073'709'551'615ULL, 4, 2, 18'446'744'073'709'551'615ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(lp_share_of(c.balance, c.lp, c.supply), c.want);
  }
}

TEST(LpPositions, TheLargestIsTheFirstStrictlyGreaterTotal) {
  auto with_totals = [](std::vector<uint64_t> totals) {
    std::vector<LpPosition> ps(totals.size());
    for (size_t i = 0; i < totals.size(); ++i) ps[i].total = totals[i];
    return ps;
  };
  const auto none = with_totals({0, 0});
  EXPECT_EQ(largest_lp_position(none), nullptr);
  EXPECT_EQ(largest_lp_position(std::vector<LpPosition>{}), nullptr);
  const auto tie = with_totals({0, 7, 3, 7});
  EXPECT_EQ(largest_lp_position(tie), &tie[1]);
  const auto later = with_totals({5, 9, 2});
  EXPECT_EQ(largest_lp_position(later), &later[1]);
}

}  // namespace
}  // namespace vmr
