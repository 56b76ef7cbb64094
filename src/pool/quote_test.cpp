/*
 * Pins the swap arithmetic to exact integers, first routine by routine and then through
 * quote_swap, which combines them. Most tests walk a table of cases, with SCOPED_TRACE naming the
 * row that fails. The numbers fix the rounding direction, the behaviour on zero inputs and the
 * results near the top of the 64-bit range, so a change in the order of multiplying and dividing
 * is likely to show here.
 */
#include "pool/quote.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vmr {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kBillion = 1'000'000'000;

// On a balanced pool of 10^9 per side with amp 100 the curve returns small inputs unchanged
// (checked against the independent model), so the fee arithmetic is visible on its own.
struct QuoteCase {
  const char* name;
  uint64_t balance_in, balance_out, amount_in, amp, fee_bps;
  // What quote_swap_out must return. It is 0 in the rows marked overflow, since that routine has
  // no way to report an error.
  uint64_t out;
  bool overflow;  // quote_swap_out_checked reports MathOverflow
};

TEST(QuoteSwapOut, FeesZerosAndStableRule) {
  const QuoteCase cases[] = {
      {"fee 30 on 1000 takes 3", kBillion, kBillion, 1000, 100, 30, 997, false},
      {"fee 30 on 333 rounds to 0", kBillion, kBillion, 333, 100, 30, 333, false},
      {"no fee", kBillion, kBillion, 1000, 100, 0, 1000, false},
      {"zero balance_in, stable", 0, kBillion, 1000, 100, 30, 0, false},
      {"zero balance_out, stable", kBillion, 0, 1000, 100, 30, 0, false},
      {"zero amount, stable", kBillion, kBillion, 0, 100, 30, 0, false},
      {"whole fee, stable", kBillion, kBillion, 1000, 2, 10000, 0, true},
      {"whole fee, amp 1", kBillion, kBillion, 1000, 1, 10000, 0, false},
      {"whole fee, amp 0", kBillion, kBillion, 1000, 0, 10000, 0, false},
      {"fee above the whole output", kBillion, kBillion, 1000, 1, 20000, 0, false},
      {"fee above the whole output, stable", kBillion, kBillion, 1000, 100, kMax, 0, true},
      {"curve gives nothing, stable", 1, 1, 1, 100, 0, 0, true},
      {"curve gives nothing, volatile", 1, 1, 1, 1, 0, 0, false},
      {"pool without a D, stable", 10 * kBillion * kBillion, 10 * kBillion * kBillion, 1'000'000,
       100, 30, 0, true},
      {"amp 0 quotes like amp 1", kBillion, kBillion, 1'000'000, 0, 30, 999'667 - 2'999, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_swap_out(c.balance_in, c.balance_out, c.amount_in, c.amp, c.fee_bps), c.out);
    const Result<uint64_t> checked =
        quote_swap_out_checked(c.balance_in, c.balance_out, c.amount_in, c.amp, c.fee_bps);
    // Tells a failure from a true zero, which the unchecked call above cannot do: an empty side
    // must give the value 0, not an error.
    if (c.overflow) {
      EXPECT_EQ(checked, Result<uint64_t>(fail(Error::MathOverflow)));
    } else {
      EXPECT_EQ(checked, Result<uint64_t>(c.out));
    }
  }
}

// Shared by the two ratio tests below, which give a to d different meanings; each test states its
// own order above its table.
struct RatioCase {
  const char* name;
  uint64_t a, b, c, d;  // arguments in the routine's own order
  uint64_t expected;
};

// The ideal output is amount_in * balance_out / balance_in, and the result is the shortfall from
// it in basis points, rounded down. For 3 in and 2 out at equal balances that is 1 * 10000 / 3 =
// 3333. An output above the ideal counts as 0 rather than going negative, and an ideal that rounds
// to 0 also gives 0, which avoids a division by zero. The rows with kMax need products wider than
// 64 bits.
TEST(ComputeSlippageBps, Cases) {
  // Arguments: amount_in, amount_out, balance_in, balance_out.
  const RatioCase cases[] = {
      {"one per cent short", 1000, 990, 1'000'000, 1'000'000, 100},
      {"exactly the ideal", 1000, 1000, 1'000'000, 1'000'000, 0},
      {"above the ideal", 1000, 1200, 1'000'000, 1'000'000, 0},
      {"ideal rounds to 0", 1, 0, 1'000'000, 999'999, 0},
      {"nothing out", 1000, 0, 1'000'000, 1'000'000, 10000},
      {"zero amount_in", 0, 0, 1'000'000, 1'000'000, 0},
      {"zero balance_in", 1000, 0, 0, 1'000'000, 0},
      {"truncates toward zero", 3, 2, 1, 1, 3333},
      {"ideal near 2^128 does not overflow", kMax, 1, 1, kMax, 9999},
      {"ideal near 2^128, a u64 out", kMax, kMax, 1, kMax, 9999},
      {"large but exact", kMax, kMax / 2, kMax, kMax, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compute_slippage_bps(c.a, c.b, c.c, c.d), c.expected);
  }
}

// Compares the execution price with the spot price. In the first row spot is 200 / 100 = 2 and
// execution 19 / 10 = 1.9, a drop of 0.1 in 2 or 50000 ppm. A better price than spot gives 0, and
// so does a spot price that truncates to 0. When only the execution price truncates to 0, the
// impact is the full 1000000.
TEST(ComputePriceImpactPpm, Cases) {
  // Arguments: balance_in, balance_out, amount_in, amount_out.
  const RatioCase cases[] = {
      {"five per cent below spot", 100, 200, 10, 19, 50'000},
      {"at spot", 100, 200, 10, 20, 0},
      {"above spot", 100, 200, 10, 25, 0},
      {"nothing out", 100, 200, 10, 0, 1'000'000},
      {"zero balance_in", 0, 200, 10, 19, 0},
      {"zero balance_out", 100, 0, 10, 19, 0},
      {"zero amount_in", 100, 200, 0, 0, 0},
      {"spot scales to 0", 2'000'000'000'000, 1, 10, 0, 0},
      {"execution price truncates to 0", 1, kMax, kMax, 1, 1'000'000},
      {"largest values, half the spot price", 1, kMax, 2, kMax, 500'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compute_price_impact_ppm(c.a, c.b, c.c, c.d), c.expected);
  }
}

TEST(QuoteMinOut, RoundsDownInWideArithmetic) {
  EXPECT_EQ(quote_min_out(0), 0u);
  // What a swap signs: never 0 for an output of a unit or more.
  EXPECT_EQ(quote_min_out(1), 1u);
  EXPECT_EQ(quote_min_out(2), 1u);
  EXPECT_EQ(quote_min_out(1000), 995u);
  EXPECT_EQ(quote_min_out(199), 198u);
  EXPECT_EQ(quote_min_out(kMax), 18354510353341003856u);
}

// Quotes one lopsided pool both ways, so mixed-up balances cannot pass unnoticed. From token0 the
// ideal is 20000 and 12800 comes out: 7200 / 20000 is 3600 bps. The other way, 7766 * 0.995 is
// 7727.17, hence a minimum of 7727.
TEST(QuoteSwap, DirectionPicksTheBalances) {
  // Pool with 10^6 of token0 and 2 * 10^6 of token1, amp 1, no fee.
  const Result<SwapQuote> zero_to_one =
      quote_swap(SwapDirection::ZeroToOne, 1'000'000, 2'000'000, 1, 0, 10'000);
  const Result<SwapQuote> one_to_zero =
      quote_swap(SwapDirection::OneToZero, 1'000'000, 2'000'000, 1, 0, 10'000);
  // These have to stop the test, since the lines below read through the results and a failed one
  // holds no quote.
  ASSERT_TRUE(zero_to_one.has_value());
  ASSERT_TRUE(one_to_zero.has_value());
  EXPECT_EQ(zero_to_one->balance_in, 1'000'000u);
  EXPECT_EQ(zero_to_one->balance_out, 2'000'000u);
  EXPECT_EQ(zero_to_one->amount_out, 12'800u);  // independent model
  EXPECT_EQ(zero_to_one->min_out, 12'736u);
  EXPECT_EQ(zero_to_one->slippage_bps, 3600u);         // ideal 20000
  EXPECT_EQ(zero_to_one->price_impact_ppm, 360'000u);  // spot 2, execution 1.28
  EXPECT_EQ(one_to_zero->balance_in, 2'000'000u);
  EXPECT_EQ(one_to_zero->amount_out, 7'766u);
  EXPECT_EQ(one_to_zero->min_out, 7'727u);
}

// Covers amps on both sides of the stable rule: a zero input is a valid quote of zeros and not an
// error, even where a stable pool would fail on a zero output from a positive input.
TEST(QuoteSwap, ZeroAmountQuotesZeroOnEveryPool) {
  for (uint64_t amp : {0u, 1u, 2u, 100u}) {
    SCOPED_TRACE(amp);
    const Result<SwapQuote> q =
        quote_swap(SwapDirection::ZeroToOne, kBillion, kBillion, amp, 30, 0);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->amount_out, 0u);
    EXPECT_EQ(q->min_out, 0u);
    EXPECT_EQ(q->slippage_bps, 0u);
    EXPECT_EQ(q->price_impact_ppm, 0u);
  }
}

// With one unit on each side and one unit in, the curve pays nothing. The stable pool turns that
// into an error, the volatile one into a quote of 0 whose slippage is the full 10000 bps, because
// the ideal output was 1.
TEST(QuoteSwap, StablePoolWithoutOutputFails) {
  EXPECT_EQ(quote_swap(SwapDirection::OneToZero, 1, 1, 100, 0, 1).error(), Error::MathOverflow);
  const Result<SwapQuote> volatile_pool = quote_swap(SwapDirection::OneToZero, 1, 1, 1, 0, 1);
  ASSERT_TRUE(volatile_pool.has_value());
  EXPECT_EQ(volatile_pool->amount_out, 0u);
  EXPECT_EQ(volatile_pool->slippage_bps, 10000u);
}

}  // namespace
}  // namespace vmr
