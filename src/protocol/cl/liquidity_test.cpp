/*
 * Checks liquidity parsing and formatting against fixed texts, with most weight on the ends of the
 * 128-bit range and on misplaced signs and underscores.
 */
#include "protocol/cl/liquidity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vmr {
namespace {

constexpr u128 kMax = ~static_cast<u128>(0);

TEST(ClLiquidity, ParsesUnsigned128BitDecimals) {
  struct Row {
    std::string text;
    std::optional<u128> value;  // none: refused
    // The default lets refused rows name an error only when it is Overflow.
    Error error = Error::InvalidCharacter;
  };
  // 2^64 shows that the value is not cut to 64 bits. The largest value and the one after it mark
  // the exact limit, and the long row of nines goes on well past the first overflow.
  const Row rows[] = {
      {"0", 0},
      {"500000000000", 500'000'000'000},
      {"+7", 7},
      {"18446744073709551616", static_cast<u128>(1) << 64},
      {"1_000_000", 1'000'000},
      {"340282366920938463463374607431768211455", kMax},
      {"340282366920938463463374607431768211456", std::nullopt, Error::Overflow},
      {"999999999999999999999999999999999999999999", std::nullopt, Error::Overflow},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1_", std::nullopt},
      {"_1", std::nullopt},
      {"1__0", std::nullopt},
      {"12a", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = parse_liquidity(r.text);
    if (r.value) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(*got == *r.value);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), r.error);
    }
  }
}

TEST(ClLiquidity, FormatsEveryDigit) {
  EXPECT_EQ(format_liquidity(0), "0");
  EXPECT_EQ(format_liquidity(500'000'000'000), "500000000000");
  // 3 * 2^64 + 5 needs both 64-bit halves to come out right.
  EXPECT_EQ(format_liquidity((static_cast<u128>(3) << 64) | 5), "55340232221128654853");
  EXPECT_EQ(format_liquidity(kMax), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace vmr
