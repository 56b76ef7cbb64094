/*
 * Table-driven checks of the integer amount routines: each test lists inputs with their expected
 * results and runs one routine, or two chained ones, over the rows. Ordinary values sit beside the
 * edges: rounding down, zero inputs, and products or quotients beyond 64 bits. A scoped trace
 * names the failing row, and EXPECT lets the remaining rows still run.
 */
#include "pool/trade_amounts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vmr {
namespace {

constexpr uint64_t kAmountMax = UINT64_MAX;

TEST(TradeAmounts, SwapMinimumOutput) {
  struct Case {
    uint64_t expected, slippage, min_out;
  };
  // Rounding goes down: 999 at 1 basis point is 999 * 9999 / 10000 = 998.9, so 998. At 20000 the
  // subtraction 10000 - slippage would wrap in unsigned arithmetic, so that row pins the result at
  // 0.
  const Case cases[] = {
      {1000, 50, 995},
      {1000, 0, 1000},
      {1000, 9999, 0},
      {1000, 10000, 0},
      {1000, 20000, 0},
      {0, 50, 0},
      {999, 1, 998},
      {kAmountMax, 0, kAmountMax},
      // The product needs 128 bits: 2^64-1 * 9950 / 10000.
      {kAmountMax, 50, 18354510353341003856ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.expected) + " @" + std::to_string(c.slippage));
    EXPECT_EQ(swap_min_out(c.expected, c.slippage), c.min_out);
  }
}

TEST(TradeAmounts, ExpectedDepositLp) {
  struct Case {
    std::string name;
    uint64_t lp_supply, balance0, balance1, amount0, amount1, lp;
  };
  // In the smaller-side row, side 0 gives 1,000,000 * 100,000 / 2,000,000 = 50,000 and side 1
  // gives 25,000, so 25,000 is minted.
  const Case cases[] = {
      {"first deposit adds both sides", 0, 0, 0, 700, 300, 1000},
      {"first deposit saturates", 0, 0, 0, kAmountMax, 5, kAmountMax},
      {"smaller side wins", 1'000'000, 2'000'000, 4'000'000, 100'000, 100'000, 25'000},
      {"empty side counts as 0", 1'000'000, 0, 4'000'000, 100'000, 100'000, 0},
      {"128-bit product", kAmountMax, kAmountMax, kAmountMax, kAmountMax, kAmountMax, kAmountMax},
      {"quotient beyond 64 bits saturates", kAmountMax, 1, 1, 2, 3, kAmountMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expected_deposit_lp(c.lp_supply, c.balance0, c.balance1, c.amount0, c.amount1), c.lp);
  }
}

TEST(TradeAmounts, ExpectedWithdrawal) {
  struct Case {
    uint64_t lp_amount, balance0, balance1, lp_supply, token0, token1;
  };
  // The last row has a supply of 0, which must give zeros instead of dividing by it.
  const Case cases[] = {
      {1000, 500'000, 70'000, 10'000, 50'000, 7'000},
      {10'000, 500'000, 70'000, 10'000, 500'000, 70'000},
      {kAmountMax, kAmountMax, 2, kAmountMax, kAmountMax, 2},
      // More LP than the supply would return more than 64 bits can hold.
      {kAmountMax, kAmountMax, 1, 1, kAmountMax, kAmountMax},
      {5, 100, 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lp_amount) + "/" + std::to_string(c.lp_supply));
    const WithdrawalAmounts w =
        expected_withdrawal(c.lp_amount, c.balance0, c.balance1, c.lp_supply);
    EXPECT_EQ(w.token0, c.token0);
    EXPECT_EQ(w.token1, c.token1);
  }
}

TEST(TradeAmounts, MigrationRate) {
  struct Case {
    uint64_t amount, expected, min_out;
  };
  // The 99% is taken from the already rounded output: 1000 gives 998.663, cut to 998, and 99% of
  // that is 988.02, cut to 988.
  const Case cases[] = {
      {1'000'000, 998'663, 988'676},
      {1000, 998, 988},
      {1, 0, 0},
      {0, 0, 0},
      {kAmountMax, 18422080776883001944ull, 18237859969114171924ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    const uint64_t expected = migration_expected_out(c.amount);
    EXPECT_EQ(expected, c.expected);
    EXPECT_EQ(migration_min_out(expected), c.min_out);
  }
}

}  // namespace
}  // namespace vmr
