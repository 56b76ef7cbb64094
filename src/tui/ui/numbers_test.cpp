#include "tui/ui/numbers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vmr::tui {
namespace {

TEST(TuiFormatAmount, TruncatesToTwoDecimalsOrTwoSignificantDigits) {
  struct Case {
    uint64_t value;
    uint8_t decimals;
    std::string text;
  };
  const Case cases[] = {
      {1'234'567'890'123, 6, "1,234,567.89"},
      {0, 9, "0.00"},
      {999, 0, "999"},
      {1000, 0, "1,000"},
      {1'234'567, 0, "1,234,567"},
      {1500, 6, "0.0015"},
      {5, 6, "0.000005"},
      {1, 9, "0.00"},  // first digit past the sixth decimal
      {123'456'789, 6, "123.45"},
      {1'999'999, 6, "1.99"},  // truncated, not rounded
      {19, 2, "0.19"},
      {5, 1, "0.5"},
      {5, 3, "0.005"},     // small amount, fewer decimals than six
      {12, 4, "0.0012"},   // two significant digits
      {100, 5, "0.0010"},  // two digits from the first non-zero one
      {1'000'000, 9, "0.0010"},
      {123'000, 9, "0.00012"},
      {18'446'744'073'709'551'615ull, 0, "18,446,744,073,709,551,615"},
      {18'446'744'073'709'551'615ull, 19, "1.84"},
      // More decimals than a u64 power of ten holds: the whole part is 0 and the digits exact.
      {18'446'744'073'709'551'615ull, 20, "0.18"},
      {5, 25, "0.00"},
      {7, 255, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.decimals));
    NumberText buffer{};
    EXPECT_EQ(format_amount(c.value, c.decimals, buffer), c.text);
  }
}

TEST(TuiFormatAmount, FractionDroppedWhenTheSeparatedNumberFillsTheBuffer) {
  // 19 integer digits take 25 bytes with separators; ".5" no longer fits 26.
  std::array<char, 26> small{};
  EXPECT_EQ(format_amount(18'446'744'073'709'551'615ull, 1, small), "1,844,674,407,370,955,161");
  // Too small for the separated integer part: the plain digits, in the caller's buffer.
  std::array<char, 6> six{};
  const std::string_view plain = format_amount(123'456, 0, six);
  EXPECT_EQ(plain, "123456");
  EXPECT_EQ(plain.data(), six.data());
  std::array<char, 4> four{};
  EXPECT_EQ(format_amount(123'456, 0, four), "?");
  EXPECT_EQ(format_amount(1'234'500'000, 6, four), "?");
}

TEST(TuiThousandsSeparators, IntegerPartOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"1", "1"},
      {"123.4567", "123.4567"},
      {"1234", "1,234"},
      {"1234567", "1,234,567"},
      {"1234567.89", "1,234,567.89"},
      {"123456.7.8", "123,456.7.8"},  // only the first point splits
      {".5", ".5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    NumberText buffer{};
    EXPECT_EQ(insert_thousands_separators(c.in, buffer), c.out);
  }
  // A short text longer than the buffer comes back as it is.
  std::array<char, 3> three{};
  EXPECT_EQ(insert_thousands_separators("12.5", three), "12.5");
}

TEST(TuiFormatScaled, SuffixesAndTinyValues) {
  struct Case {
    uint64_t value;
    uint8_t decimals;
    std::string text;
  };
  const Case cases[] = {
      {2'500'000'000'000, 6, "2.50M"},
      {1'500'000'000, 0, "1.50B"},
      {3'000, 0, "3.00K"},
      {999, 0, "999.00"},
      {1'234, 2, "12.34"},
      {1, 9, "0.000000"},  // tiny but not zero: six decimals even when all are zero
      {5, 6, "0.000005"},
      {0, 6, "0"},
      {18'446'744'073'709'551'615ull, 0, "18446744073.71B"},
      {1, 255, "0.000000"},  // the divisor saturates instead of wrapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.decimals));
    NumberText buffer{};
    EXPECT_EQ(format_scaled(c.value, c.decimals, buffer), c.text);
  }
  std::array<char, 4> four{};
  EXPECT_EQ(format_scaled(2'500'000'000'000, 6, four), "?");
  EXPECT_EQ(format_scaled(0, 6, std::span<char>()), "0");
}

TEST(TuiNumberDigits, Pow10WrapsAndDigitsOfZero) {
  EXPECT_EQ(pow10(0), 1u);
  EXPECT_EQ(pow10(19), 10'000'000'000'000'000'000ull);
  EXPECT_EQ(pow10(20), 7'766'279'631'452'241'920ull);  // 10^20 mod 2^64
  std::array<char, 20> scratch{};
  EXPECT_EQ(format_u64_digits(0, scratch), "0");
  EXPECT_EQ(format_u64_digits(18'446'744'073'709'551'615ull, scratch), "18446744073709551615");
}

TEST(TuiLabelFormatters, TextsAndNoSpaceLeft) {
  std::array<char, 64> buffer{};
  auto text = [](Result<std::string_view> r) { return std::string(r.value_or("<fail>")); };
  EXPECT_EQ(text(format_name_value(buffer, "TVL", "1.2M")), " TVL: 1.2M");
  EXPECT_EQ(text(format_indented_name_value(buffer, "Fee", "0.30%")), "   Fee: 0.30%");
  EXPECT_EQ(text(format_lp_label(buffer, "12.5")), " LP: 12.5");
  EXPECT_EQ(text(format_trades_label(buffer, 42)), " Trades: 42");
  EXPECT_EQ(text(format_sol_label(buffer, "1.00")), " SOL: 1.00");
  EXPECT_EQ(text(format_price_label(buffer, 1.23456)), " 1.2346");
  EXPECT_EQ(text(format_volume_label(buffer, "24h", "3.0K")), " Vol 24h: 3.0K");
  EXPECT_EQ(text(format_indented_text(buffer, "note")), "   note");
  EXPECT_EQ(text(format_output_label(buffer, 1000)), "   Output: 1000");
  EXPECT_EQ(text(format_gain_label(buffer, 12)), " (+12%)");
  EXPECT_EQ(text(format_u8(buffer, 255)), "255");

  std::array<char, 14> price{};
  EXPECT_EQ(text(format_price_label(price, 12345678.0)), " 12345678.0000");  // exactly 14
  auto too_long = format_price_label(price, 123456789.0);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), Error::NoSpaceLeft);
  std::array<char, 2> two{};
  EXPECT_FALSE(format_u8(two, 100).has_value());
}

}  // namespace
}  // namespace vmr::tui
