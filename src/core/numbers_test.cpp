/*
 * Tests decimal parsing, 128-bit printing and the saturating 64-bit helpers, mostly at the edges
 * of their ranges. Parsing cases run from a table through uint64_t, followed by single checks of
 * other widths and of signed types.
 */
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include "core/saturating.hpp"

namespace vmr {
namespace {

TEST(ParseDecimal, UnsignedAndSignedForms) {
  // Exactly one of the two optionals is set in a row; the loop reads the error whenever the value
  // is absent.
  struct Case {
    std::string_view text;
    std::optional<uint64_t> u64;
    std::optional<Error> u64_error;
  };
  // "-1" is Overflow, not a bad character: the limit for a negative unsigned number is 0, which
  // "-0" still meets. The 26-digit row passes the limit early, after which the parser checks
  // characters but adds no more digits.
  const Case cases[] = {
      {"0", 0, {}},
      {"+42", 42, {}},
      {"1_000_000", 1000000, {}},
      {"18446744073709551615", UINT64_MAX, {}},
      {"18446744073709551616", {}, Error::Overflow},
      {"99999999999999999999999999", {}, Error::Overflow},
      {"", {}, Error::InvalidCharacter},
      {"+", {}, Error::InvalidCharacter},
      {"-1", {}, Error::Overflow},
      {"-0", 0, {}},
      {"_1", {}, Error::InvalidCharacter},
      {"1_", {}, Error::InvalidCharacter},
      {"1__0", {}, Error::InvalidCharacter},
      {"12abc", {}, Error::InvalidCharacter},
      {" 1", {}, Error::InvalidCharacter},
      {"0x10", {}, Error::InvalidCharacter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_decimal<uint64_t>(c.text);
    if (c.u64) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.u64);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.u64_error);
    }
  }
  EXPECT_EQ(parse_decimal<uint32_t>("4294967295").value(), UINT32_MAX);
  EXPECT_EQ(parse_decimal<uint32_t>("4294967296").error(), Error::Overflow);
  // The negative side reaches one further than the positive: a magnitude of 9223372036854775808 is
  // accepted after "-", and one more is Overflow.
  EXPECT_EQ(parse_decimal<int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(parse_decimal<int64_t>("-9223372036854775809").error(), Error::Overflow);
  EXPECT_EQ(parse_decimal<int32_t>("-12").value(), -12);
  EXPECT_EQ(parse_decimal<uint8_t>("256").error(), Error::Overflow);
}

TEST(U128DecimalText, AllDigits) {
  // Zero still gives a digit because the conversion loop runs its body before testing the value.
  EXPECT_EQ(u128_decimal_text(0), "0");
  EXPECT_EQ(u128_decimal_text(1000000), "1000000");
  // All 128 bits set, 2^128 - 1, the longest text possible with 39 digits.
  EXPECT_EQ(u128_decimal_text(~u128{0}), "340282366920938463463374607431768211455");
}

TEST(SaturatingU64, StopsAtTheBounds) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t a, b, sum, difference;
  };
  // The row with kMax - 1 and 1 reaches the bound exactly; kMax and 1 would pass it and stays
  // there. With 5 and 7 the difference stops at 0 instead of wrapping.
  const Case cases[] = {
      {0, 0, 0, 0},
      {7, 5, 12, 2},
      {5, 7, 12, 0},
      {kMax - 1, 1, kMax, kMax - 2},
      {kMax, 1, kMax, kMax - 1},
      {kMax, kMax, kMax, 0},
      {1, kMax, kMax, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum);
    EXPECT_EQ(saturating_sub(c.a, c.b), c.difference);
  }
}

TEST(SaturatingU64, ProductsAndQuotientsPastSixtyFourBits) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(clamp_to_u64(u128{kMax}), kMax);
  EXPECT_EQ(clamp_to_u64(u128{kMax} + 1), kMax);
  EXPECT_EQ(clamp_to_u64(12), 12u);
  // The product passes 64 bits, the quotient does not.
  EXPECT_EQ(mul_div_saturating(kMax, 10, 20), kMax / 2);
  EXPECT_EQ(mul_div_saturating(kMax, kMax, kMax), kMax);
  // The quotient, about one and a half times kMax, does not fit and is clamped.
  EXPECT_EQ(mul_div_saturating(kMax, 3, 2), kMax);
  // 21 / 2 is rounded down to 10.
  EXPECT_EQ(mul_div_saturating(7, 3, 2), 10u);
  // A zero divisor is expected to give 0 and not to trap.
  EXPECT_EQ(mul_div_saturating(7, 3, 0), 0u);
}

}  // namespace
}  // namespace vmr
