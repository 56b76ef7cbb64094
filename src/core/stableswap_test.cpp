/*
 * Checks the StableSwap functions in three ways: ranges for recognisable pool shapes, exact values
 * from a separate model, and the saturating and wrapping rules of the 128-bit helpers. The ranges
 * catch a curve of the wrong shape, while the model tables catch a drift of a single unit. Loops
 * over pools name the current case through SCOPED_TRACE, so a failure tells which inputs caused
 * it. 128-bit results pass through to_dec, for messages in the range test and for the comparison
 * itself in the model test.
 */
#include "core/stableswap.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vmr {
namespace {

// All 128 bits set, 2^128 - 1: the value at which the saturating helpers stop.
constexpr u128 kU128Max = ~static_cast<u128>(0);

// Decimal text of a 128-bit value, needed because the standard streams have no output for that
// type. Zero is handled first, since the loop would leave it as an empty string.
std::string to_dec(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    // The remainder yields the lowest digit first, so each new digit goes to the front.
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

// D within [lo, hi] for the documented shapes of the curve.
struct DRange {
  const char* name;
  uint64_t x, y, amp;
  u128 lo, hi;
};

TEST(StableSwapD, DocumentedShapes) {
  // Rows with lo equal to hi demand an exact D. In a balanced pool D is the sum at the first step:
  // for 1,000,000 each at amp 1, D_P is 2,000,000 and the step is (8,000,000 + 4,000,000) *
  // 2,000,000 / 12,000,000 = 2,000,000. With amp 0 each step keeps about two thirds of D until D_P
  // rounds to 0, which makes the denominator 0 and the result 0.
  const DRange cases[] = {
      {"balanced pool, amp 1", 1'000'000, 1'000'000, 1, 2'000'000, 2'000'000},
      {"balanced pool, amp 2", 777, 777, 2, 1554, 1554},
      {"balanced pool, amp 100", 1'000'000'000, 1'000'000'000, 100, 2'000'000'000, 2'000'000'000},
      {"balanced pool, amp 100000", 5'000'000, 5'000'000, 100'000, 10'000'000, 10'000'000},
      {"unbalanced, amp 100: just under the sum", 1'000'000, 3'000'000, 100, 3'990'000, 3'999'999},
      {"unbalanced, amp 1: clearly lower", 1'000'000, 3'000'000, 1, 3'700'000, 3'900'000},
      {"amp 0 called directly", 1'000'000, 3'000'000, 0, 0, 0},
      {"one empty reserve", 0, 5, 100, 5, 5},
      {"other empty reserve", 5, 0, 100, 5, 5},
      {"both empty", 0, 0, 100, 0, 0},
      {"1e16 still settles", 10'000'000'000'000'000u, 10'000'000'000'000'000u, 100,
       20'000'000'000'000'000u, 20'000'000'000'000'000u},
      {"1e19 saturates and never settles", 10'000'000'000'000'000'000u, 10'000'000'000'000'000'000u,
       100, 0, 0},
      {"largest reserves", UINT64_MAX, UINT64_MAX, 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u128 d = compute_stableswap_d(c.x, c.y, c.amp);
    EXPECT_GE(d, c.lo) << to_dec(d);
    EXPECT_LE(d, c.hi) << to_dec(d);
  }
}

// D rises towards x + y as amp grows, but stays below it because these reserves are unequal; a
// balanced pool would reach the sum and fail the strict comparison.
TEST(StableSwapD, ApproachesSumAsAmpGrows) {
  const uint64_t x = 1'000'000, y = 3'000'000;
  // Starting from 0 makes the first comparison a check that a D was found at all.
  u128 previous = 0;
  // The amps must stay in ascending order, as each D is compared with the one before it.
  for (uint64_t amp : {1u, 2u, 10u, 100u, 1000u, 100000u}) {
    SCOPED_TRACE(amp);
    const u128 d = compute_stableswap_d(x, y, amp);
    EXPECT_GT(d, previous);
    EXPECT_LT(d, static_cast<u128>(x + y));
    previous = d;
  }
}

// Output within [lo, hi] for the documented shapes.
struct OutRange {
  const char* name;
  uint64_t reserve_in, reserve_out, amount_in, amp;
  uint64_t lo, hi;
};

TEST(StableSwapAmountOut, DocumentedShapes) {
  // Two small rows show the edges of the payout. For 1, 1, 1 at amp 100, D is 2, c rounds to 0 and
  // y goes from 2 to 4 / 4 = 1, which is not below reserve_out, so nothing is paid. For 1,000 each
  // with 1,000,000 in at amp 2, y runs 2,000, 3, 0, 0 and the whole reserve is paid.
  const OutRange cases[] = {
      {"balanced 1e9, amp 100: a few units below the input", 1'000'000'000, 1'000'000'000,
       1'000'000, 100, 999'990, 999'999},
      {"balanced 1e9, amp 1: about a third of a thousandth lower", 1'000'000'000, 1'000'000'000,
       1'000'000, 1, 999'600, 999'700},
      {"whole reserve in, amp 100: about five per cent below", 1'000'000, 1'000'000, 1'000'000, 100,
       940'000, 960'000},
      {"into the smaller reserve: a little above the input", 1'000'000, 3'000'000, 10'000, 100,
       10'001, 10'200},
      {"into the larger reserve: a little below the input", 3'000'000, 1'000'000, 10'000, 100,
       9'800, 9'999},
      {"y settles at reserve_out", 1, 1, 1, 100, 0, 0},
      {"y settles at 0: the whole out reserve", 1'000, 1'000, 1'000'000, 2, 1'000, 1'000},
      {"zero reserve_in", 0, 1'000'000, 10, 100, 0, 0},
      {"zero reserve_out", 1'000'000, 0, 10, 100, 0, 0},
      {"zero amount_in", 1'000'000, 1'000'000, 0, 100, 0, 0},
      {"pool without a D", 10'000'000'000'000'000'000u, 10'000'000'000'000'000'000u, 1'000'000, 100,
       0, 0},
      {"input saturates the in-reserve", UINT64_MAX - 5, 1'000'000'000, 100, 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t out =
        compute_stableswap_amount_out(c.reserve_in, c.reserve_out, c.amount_in, c.amp);
    EXPECT_GE(out, c.lo);
    EXPECT_LE(out, c.hi);
  }
}

// Called directly with amp 0, compute_stableswap_d gives 0 for two non-empty reserves, so the swap
// has to replace the amp before it asks for D. The reserves differ so that the amp affects D as
// well as the payout.
TEST(StableSwapAmountOut, AmpZeroCountsAsOne) {
  for (uint64_t amount : {1u, 1'000u, 1'000'000u, 900'000'000u}) {
    SCOPED_TRACE(amount);
    EXPECT_EQ(compute_stableswap_amount_out(1'000'000'000, 700'000'000, amount, 0),
              compute_stableswap_amount_out(1'000'000'000, 700'000'000, amount, 1));
  }
}

// Expected values from tests/tools/stableswap_model.py, an independent model of the same integer
// rules over unbounded integers. Regenerate with: python3 tests/tools/stableswap_model.py
// (add --verify to check that these tables match the model).
struct ModelD {
  uint64_t x, y, amp;
  // Held as decimal text because C++ has no 128-bit integer literals.
  const char* d;
};
// The row 1, 2 at amp 1 can be followed by hand: D starts at 3, D_P is 9 / 2 = 4 and then 4 * 3 /
// 4 = 3, and (12 + 6) * 3 / (9 + 9) = 3, so the start value is returned. The row 7, 0 at amp 0
// gives 7 because the empty-reserve check comes before any division. An expected 0 on non-empty
// reserves means that no D was found.
const ModelD kModelD[] = {
    {0u, 0u, 100u, "0"},
    {0u, 5u, 100u, "5"},
    {7u, 0u, 0u, "7"},
    {1u, 1u, 1u, "2"},
    {1u, 2u, 1u, "3"},
    {500u, 500u, 0u, "0"},
    {1000000u, 1000000u, 1u, "2000000"},
    {1000000u, 3000000u, 0u, "0"},
    {1000000u, 3000000u, 1u, "3804132"},
    {1000000u, 3000000u, 100u, "3996691"},
    {1000000u, 3000000u, 100000u, "3999996"},
    {123456789u, 987654321u, 7u, "1061449148"},
    {1000000000u, 1000000001u, 100u, "2000000001"},
    {1000000000000u, 1u, 100u, "0"},  // d_no_converge
    {1u, 1000000000000u, 2000u, "3171442735"},
    {10000000000000000u, 10000000000000000u, 100u, "20000000000000000"},
    {1000000000000000000u, 300000000000000000u, 50u, "0"},  // d_no_converge, saturate
    {10000000000000000000u, 10000000000000000000u, 100u,
     "0"},  // d_no_converge, saturate, step_fallback
    {18446744073709551615u, 18446744073709551615u, 1u,
     "0"},                                   // d_no_converge, saturate, step_fallback
    {18446744073709551615u, 1u, 100u, "0"},  // d_no_converge, saturate, step_fallback
    {18446744073709551615u, 18446744073709551615u, 18446744073709551615u,
     "0"},  // d_no_converge, saturate, step_fallback, wrap
    {1099511627776u, 9223372036854775808u, 4611686018427387904u,
     "0"},  // d_no_converge, saturate, step_fallback
    {9223372036854775808u, 4611686018427387904u, 3u, "0"},  // d_no_converge, saturate
    {1125899906842624u, 2251799813685248u, 1000u, "3377594230043800"},
    {1152921504606846976u, 1048576u, 100u, "0"},                   // d_no_converge, saturate
    {5000000000000000u, 20000000000000000u, 1099511627776u, "0"},  // d_no_converge, saturate
    {4611686018427387904u, 4611686018427387904u, 18446744073709551615u,
     "0"},  // d_no_converge, saturate, step_fallback, wrap
    {9223372036854788153u, 2305843009213693952u, 6148914691236517205u,
     "0"},  // d_no_converge, saturate
    {1600u, 13064150052577230040u, 12544150770073456265u,
     "0"},                                        // d_no_converge, saturate, step_fallback, wrap
    {1u, 21650665844081u, 9372u, "41243505057"},  // saturate, step_fallback
    {1u, 45294215749890u, 2935836665u, "4430087313288"},  // saturate, step_fallback
    {17u, 262336023292518u, 7761909u, "5222041975590"},   // saturate, step_fallback
};

struct ModelOut {
  uint64_t reserve_in, reserve_out, amount_in, amp, out;
};
// In the last two rows reserve_in + amount_in passes 2^64 - 1 although D settles, so they exercise
// the clamp of the new in-reserve. The final row then pays out the whole reserve, 936740704.
const ModelOut kModelOut[] = {
    {0u, 1000000000u, 1000000u, 100u, 0u},
    {1000000000u, 0u, 1000000u, 100u, 0u},
    {1000000000u, 1000000000u, 0u, 100u, 0u},
    {1000000000u, 1000000000u, 1000000u, 100u, 999996u},
    {1000000000u, 1000000000u, 1000000u, 1u, 999667u},
    {1000000000u, 1000000000u, 1000000u, 0u, 999667u},
    {1000000u, 1000000u, 1000000u, 100u, 952438u},
    {1000000u, 3000000u, 10000u, 100u, 10087u},
    {3000000u, 1000000u, 10000u, 100u, 9912u},
    {1u, 1u, 1u, 100u, 0u},
    {1000u, 1000u, 1000000u, 2u, 1000u},
    {1000000000000u, 1000000000000u, 1u, 100u, 1u},
    {1000000000000u, 500000000000u, 1000000000u, 1u, 778202856u},
    {1000000000000000u, 1000000000000000u, 100000000000000u, 2000u, 99997475455819u},
    {10000000000000000u, 10000000000000000u, 1000000000000000u, 100u, 999497767700755u},
    {10000000000000000000u, 10000000000000000000u, 1000000u, 100u,
     0u},                                                 // d_no_converge, saturate, step_fallback
    {18446744073709551610u, 1000000000u, 100u, 10u, 0u},  // d_no_converge, saturate, step_fallback
    {1000000000u, 18446744073709551615u, 18446744073709551615u, 1u,
     0u},  // d_no_converge, saturate, step_fallback
    {1099511627776u, 2199023255552u, 549755813888u, 100000u, 549756844675u},
    {77777u, 99999u, 12345u, 3u, 12543u},
    {500000000u, 2000000000u, 100000000u, 500u, 100239441u},
    {1152921504606846976u, 1048576u, 1048576u, 100u, 0u},  // d_no_converge, saturate
    {13889724u, 10383627176268797u, 11624373874926650u, 78u,
     10383627165199998u},  // saturate, step_fallback
    {103975081334651734u, 965466622u, 1234663922612639985u, 4u, 959684244u},  // saturate
    {1u, 21650665844081u, 5u, 9372u, 12799595829296u},  // saturate, step_fallback
    {975119007439503u, 203973763644856650u, 18445768954702484724u, 135u, 203973754295295757u},
    {3322559659u, 936740704u, 18446744070389008321u, 18u, 936740704u},
};

TEST(StableSwapD, MatchesIndependentModel) {
  for (const auto& c : kModelD) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " amp " << c.amp);
    // to_dec returns a std::string, so this compares the digits and not two pointers.
    EXPECT_EQ(to_dec(compute_stableswap_d(c.x, c.y, c.amp)), c.d);
  }
}

TEST(StableSwapAmountOut, MatchesIndependentModel) {
  for (const auto& c : kModelOut) {
    SCOPED_TRACE(::testing::Message() << c.reserve_in << " " << c.reserve_out << " in "
                                      << c.amount_in << " amp " << c.amp);
    // No tolerance here: a change in rounding or in the order of multiplication and division shows
    // up even when it moves the output by one unit.
    EXPECT_EQ(compute_stableswap_amount_out(c.reserve_in, c.reserve_out, c.amount_in, c.amp),
              c.out);
  }
}

TEST(StableSwapDetail, IntegerRules) {
  using namespace stableswap_detail;
  // The smallest power of two whose square, 2^128, no longer fits.
  const u128 two64 = static_cast<u128>(1) << 64;
  const u128 two127 = static_cast<u128>(1) << 127;
  // Saturation.
  EXPECT_EQ(saturating_add(kU128Max - 1, 1), kU128Max);
  // A plain sum would wrap to 4; being smaller than the first operand is what reveals the
  // overflow.
  EXPECT_EQ(saturating_add(kU128Max, 5), kU128Max);
  EXPECT_EQ(saturating_mul(two64, two64), kU128Max);
  // The product is 2^128 - 2^64, which still fits, so it must come back exact and not saturated.
  EXPECT_EQ(saturating_mul(two64, two64 - 1), two64 * (two64 - 1));
  // Two-step product: exact when the product fits, else divide first and wrap.
  EXPECT_EQ(two_step_product(10, 7, 4), 17u);
  // The product 2^128 does not fit, so the division goes first: 2^64 / 2^64 = 1, times 2^64.
  // Nothing is lost, since q divides p evenly.
  EXPECT_EQ(two_step_product(two64, two64, two64), two64);
  // (2^127 / 3) * 8 exceeds 128 bits and wraps rather than saturating.
  EXPECT_EQ(to_dec(two_step_product(two127, 8, 3)), "113427455640312821154458202477256070480");
  // Denominator: the subtraction stops at 0 ...
  EXPECT_EQ(d_denominator(0, 100, 7), 21u);
  // ... products saturate, and only the final addition wraps.
  EXPECT_EQ(d_denominator(4, two127, two127), (kU128Max - two127) + kU128Max);
  // The same result worked out: 4 * 2^127 saturates to 2^128 - 1, less 2^127 leaves 2^127 - 1, and
  // adding the saturated 3 * 2^127 wraps to 2^127 - 2.
  EXPECT_EQ(d_denominator(4, two127, two127), kU128Max - two127 - 1);
  // Neither product saturates and the sum does not wrap: 40 - 10 = 30 is added to 2^127 - 2, the
  // largest multiple of 3 not above 2^127.
  EXPECT_EQ(d_denominator(4, 10, two127 / 3), 30 + (two127 / 3) * 3);
}

}  // namespace
}  // namespace vmr
