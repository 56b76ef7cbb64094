// The curve figures at a few points of a slot's sales, against values worked out by hand.
#include "protocol/vpool/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vmr {
namespace {

constexpr uint64_t kSol = 1'000'000'000;

TEST(VpoolCurve, FiguresAtSupplyPoints) {
  struct Case {
    const char* name;
    uint64_t base_price, slope, supply, sold, raised, buys, sells;
    double price, base_sol;
    uint64_t remaining;
    double percent, market_cap;
    uint64_t target;
    double progress;
  };
  const Case cases[] = {
      // Nothing sold: the price is the base price; no buys: the target is 100 SOL.
      {"untouched launch", 1000, 100, 1'000'000'000'000'000'000ull, 0, 0, 0, 0, 1e-6, 1e-6,
       1'000'000'000'000'000'000ull, 0.0, 1e12, 100 * kSol, 0.0},
      // 250M raw sold at slope 5M: 1000 + 5e6 * 0.25 = 1,251,000 lamports per 1e9 units.
      {"a quarter of a billion sold", 1000, 5'000'000, 1'000'000'000'000'000'000ull, 250'000'000,
       30 * kSol, 100, 50, 1.251e-3, 1e-6, 999'999'999'750'000'000ull, 2.5e-8, 1.251e15, 60 * kSol,
       50.0},
      // Half the supply sold, sells equal to buys: the target falls to 20 SOL.
      {"half sold, sells caught up", 2000, 100, 1'000'000, 500'000, 25 * kSol, 7, 7, 2.00005e-6,
       2e-6, 500'000, 50.0, 2.00005, 20 * kSol, 125.0},
      // Sold beyond the supply: nothing remains, never a wrapped amount.
      {"oversold", 1000, 0, 100, 150, 0, 0, 0, 1e-6, 1e-6, 0, 150.0, 1e-4, 100 * kSol, 0.0},
      // No supply at all: 0 percent rather than NaN.
      {"no supply", 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0, 0.0, 0.0, 100 * kSol, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VpoolSlot s;
    s.base_price = c.base_price;
    s.slope = c.slope;
    s.total_supply = c.supply;
    s.tokens_sold = c.sold;
    s.sol_raised = c.raised;
    s.total_buys = c.buys;
    s.total_sells = c.sells;
    const VpoolCurveFigures f = vpool_curve_figures(s);
    EXPECT_DOUBLE_EQ(f.current_price_sol, c.price);
    EXPECT_DOUBLE_EQ(vpool_current_price_sol(s), c.price);
    EXPECT_DOUBLE_EQ(f.base_price_sol, c.base_sol);
    EXPECT_EQ(f.tokens_remaining, c.remaining);
    EXPECT_DOUBLE_EQ(f.percent_sold, c.percent);
    EXPECT_DOUBLE_EQ(f.market_cap_sol, c.market_cap);
    EXPECT_EQ(f.graduation_target, c.target);
    EXPECT_DOUBLE_EQ(f.progress_pct, c.progress);
  }
}

TEST(VpoolCurve, LargestFieldsStayFinite) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  VpoolSlot s;
  s.base_price = kMax;
  s.slope = kMax;
  s.total_supply = kMax;
  s.tokens_sold = kMax;
  s.sol_raised = kMax;
  s.total_buys = kMax;
  s.total_sells = kMax;
  const VpoolCurveFigures f = vpool_curve_figures(s);
  EXPECT_EQ(f.tokens_remaining, 0u);
  EXPECT_EQ(f.graduation_target, 20 * kSol);
  EXPECT_DOUBLE_EQ(f.percent_sold, 100.0);
  EXPECT_TRUE(std::isfinite(f.market_cap_sol));
}

}  // namespace
}  // namespace vmr
