/*
 * Pins the text conversions of raw integer amounts: parsing a decimal string into raw units, and
 * formatting raw units with full, shortest, fixed-place and signed output. Each test walks a table
 * of literal inputs and expected results, so a new edge case is one more row. Parsing drops digits
 * beyond the decimals while fixed-place formatting rounds them, and the tables keep that
 * difference visible. The shortest form must also parse back to the value it came from.
 */
#include "core/decimal_amount.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vmr {
namespace {

// The row "+2.5" with 0 decimals gives 2, so extra digits are cut and not rounded. The largest
// uint64_t value must parse both as a whole number and with 18 decimals.
TEST(DecimalAmount, ParsesExactlyFromTheDigits) {
  struct Case {
    std::string text;
    uint8_t decimals;
    uint64_t raw;
  };
  const std::vector<Case> cases = {
      {"1.001", 9, 1'001'000'000},  // 1000999999 through a double product
      {"0.1", 9, 100'000'000},
      {"0.1000000009999", 9, 100'000'000},  // digits past the decimals are dropped
      {"0.123456789123456789", 9, 123'456'789},
      {"0.29", 2, 29},  // 28 through a double product
      {"5", 6, 5'000'000},
      {"5.", 6, 5'000'000},
      {".5", 6, 500'000},
      {"+2.5", 0, 2},
      {"0", 9, 0},
      {"0.0000000001", 9, 0},
      {"18446744073709551615", 0, 18'446'744'073'709'551'615ULL},
      {"18.446744073709551615", 18, 18'446'744'073'709'551'615ULL},
      {"000012.5", 1, 125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto raw = parse_decimal_amount(c.text, c.decimals);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, c.raw);
  }
}

// Overflow is judged on the scaled value: 18446744074 with 9 decimals would need
// 18446744074000000000, above the uint64_t maximum of 18446744073709551615. Even "1" with 20
// decimals fails, since 10^20 does not fit.
TEST(DecimalAmount, RefusesWhatIsNotAPlainNumberOrDoesNotFit) {
  struct Case {
    std::string text;
    uint8_t decimals;
    Error error;
  };
  const std::vector<Case> cases = {
      {"", 9, Error::InvalidCharacter},     {".", 9, Error::InvalidCharacter},
      {"+", 9, Error::InvalidCharacter},    {"-1", 9, Error::InvalidCharacter},
      {"1e3", 9, Error::InvalidCharacter},  {"1.2.3", 9, Error::InvalidCharacter},
      {" 1", 9, Error::InvalidCharacter},   {"1,5", 9, Error::InvalidCharacter},
      {"inf", 9, Error::InvalidCharacter},  {"nan", 9, Error::InvalidCharacter},
      {"0x10", 9, Error::InvalidCharacter}, {"18446744073709551616", 0, Error::Overflow},
      {"18446744074", 9, Error::Overflow},  {"18446744073.709551616", 9, Error::Overflow},
      {"1", 20, Error::Overflow},           {"99999999999999999999999999", 0, Error::Overflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto raw = parse_decimal_amount(c.text, c.decimals);
    ASSERT_FALSE(raw.has_value());
    EXPECT_EQ(raw.error(), c.error);
  }
}

TEST(DecimalAmount, FormatsRawUnitsExactly) {
  struct Case {
    uint64_t raw;
    uint8_t decimals;
    std::string fixed;
    std::string shortest;
  };
  const std::vector<Case> cases = {
      {1'500'000'000, 9, "1.500000000", "1.5"},
      {1, 9, "0.000000001", "0.000000001"},
      {0, 9, "0.000000000", "0"},
      {2'000'000, 6, "2.000000", "2"},
      {7, 0, "7", "7"},
      {18'446'744'073'709'551'615ULL, 9, "18446744073.709551615", "18446744073.709551615"},
      {100'000'000, 9, "0.100000000", "0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixed);
    EXPECT_EQ(format_decimal_amount(c.raw, c.decimals), c.fixed);
    // The shortest text drops trailing zeros, and the point too when no fraction is left. Parsing
    // it back proves that no significant digit went with them.
    const std::string shortest = format_decimal_amount_short(c.raw, c.decimals);
    EXPECT_EQ(shortest, c.shortest);
    auto back = parse_decimal_amount(shortest, c.decimals);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.raw);
  }
}

// Asking for more places than there are decimals pads with zeros, and asking for fewer rounds half
// up: 15 with 1 decimal is 1.5 and shows as "2" at 0 places.
TEST(DecimalAmount, FormatsToFixedPlacesRoundingTheExactValue) {
  struct Case {
    uint64_t raw;
    uint8_t decimals;
    uint8_t places;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1'234'567, 6, 2, "1.23"},
      {1'235'000, 6, 2, "1.24"},  // an exact half goes up
      {1'999'999'999, 9, 4, "2.0000"},
      {999'950'000, 9, 4, "1.0000"},  // the carry runs over the point
      {999'949'999, 9, 4, "0.9999"},
      {1'500'000, 6, 9, "1.500000000"},
      {5, 0, 2, "5.00"},
      {5, 0, 0, "5"},
      {15, 1, 0, "2"},
      {5, 7, 6, "0.000001"},
      {4, 7, 6, "0.000000"},
      {0, 9, 9, "0.000000000"},
      {18'446'744'073'709'551'615ULL, 9, 9, "18446744073.709551615"},
      {18'446'744'073'709'551'615ULL, 9, 6, "18446744073.709552"},
      {18'446'744'073'709'551'615ULL, 0, 2, "18446744073709551615.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_decimal_amount_places(c.raw, c.decimals, c.places), c.text);
  }
}

// The int64_t minimum is here because its magnitude, 2^63, does not fit in int64_t, so a plain
// negation of it would overflow.
TEST(DecimalAmount, SignedSolTextSignsLossesOnly) {
  struct Case {
    int64_t lamports;
    uint8_t places;
    std::string text;
  };
  const std::vector<Case> cases = {
      {20'000'000, 5, "0.02000"},
      {-20'000'000, 5, "-0.02000"},
      {-1, 5, "-0.00000"},  // a loss too small to show still reads as one
      {0, 4, "0.0000"},
      {std::numeric_limits<int64_t>::min(), 9, "-9223372036.854775808"},
      {std::numeric_limits<int64_t>::max(), 9, "9223372036.854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(signed_sol_text(c.lamports, c.places), c.text);
  }
}

}  // namespace
}  // namespace vmr
