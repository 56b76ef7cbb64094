/*
 * Checks the number texts at the bounds of their ranges and at the limits of their buffers. The
 * compact form is run through a table of values and must turn into "?" when space runs out,
 * whereas the other two formatters must report NoSpaceLeft.
 */
#include "protocol/orderbook/format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace vmr {
namespace {

// Values sit on and just below the bounds, because the range is chosen before rounding: 9,999
// prints as "10.0K" while 10,000 prints as "10K", and 99.999 becomes "100.00" with its two
// decimals kept.
TEST(FormatCompactNumber, EachRangeKeepsItsDecimalsAndSuffix) {
  struct Case {
    double x;
    std::string text;
  };
  const Case cases[] = {
      {1'234'567'890, "1.2B"},
      {1e9, "1.0B"},
      {999'999'999, "1000.0M"},
      {1'234'567, "1.2M"},
      {1e6, "1.0M"},
      {12'345, "12K"},
      {10'000, "10K"},
      {9'999, "10.0K"},
      {1'234, "1.2K"},
      {1'000, "1.0K"},
      {999, "999"},
      {123.4, "123"},
      {100, "100"},
      {99.999, "100.00"},
      {1.5, "1.50"},
      {1, "1.00"},
      {0.5, "0.5000"},
      {0.001, "0.0010"},
      {0.0005, "0.000500"},
      {1e-9, "0.000000"},
      {0, "0"},
      {-5, "0"},
      {std::nan(""), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    std::array<char, 16> buffer{};
    EXPECT_EQ(format_compact_number(buffer, c.x), c.text);
  }
}

// The buffers are sized to the byte, which shows that no room is needed for a terminating zero.
TEST(FormatCompactNumber, TextThatDoesNotFitIsAQuestionMark) {
  std::array<char, 4> four{};
  EXPECT_EQ(format_compact_number(four, 1'234'567), "1.2M");  // exactly four bytes fit
  EXPECT_EQ(format_compact_number(four, 12.5), "?");          // "12.50" needs five
  EXPECT_EQ(format_compact_number(four, 0.0005), "?");
  std::array<char, 1> one{};
  EXPECT_EQ(format_compact_number(one, 0), "0");
  std::array<char, 12> twelve{};
  // Dividing 1e30 by 1e9 leaves 22 digits before the point, since there is no suffix above B, and
  // with ".0B" the text needs 25 bytes.
  EXPECT_EQ(format_compact_number(twelve, 1e30), "?");  // "1000000000000000000000.0B"
}

TEST(FormatFloat4dp, FourDecimalsOrNoSpaceLeft) {
  std::array<char, 12> buffer{};
  EXPECT_EQ(format_float_4dp(buffer, 1.05).value_or("-"), "1.0500");
  EXPECT_EQ(format_float_4dp(buffer, 0).value_or("-"), "0.0000");
  EXPECT_EQ(format_float_4dp(buffer, -0.25).value_or("-"), "-0.2500");
  // Seven digits, the point and four decimals fill the 12 bytes exactly; one more digit in the
  // next case overflows.
  EXPECT_EQ(format_float_4dp(buffer, 1'234'567.00004).value_or("-"), "1234567.0000");
  auto too_long = format_float_4dp(buffer, 12'345'678.5);  // 13 bytes
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), Error::NoSpaceLeft);
}

TEST(FormatZeroBuf, ZeroOrNoSpaceLeft) {
  std::array<char, 1> one{};
  EXPECT_EQ(format_zero_buf(one).value_or("-"), "0");
  // An empty span is the only size too small for the one-byte text.
  auto none = format_zero_buf(std::span<char>());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace vmr
