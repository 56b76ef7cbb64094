/*
 * Converts between decimal text and raw u64 token units using integer and string work; only
 * human_amount goes through floating point. Parsing checks the characters first, then builds the
 * integer one digit at a time. The formatters all start from the full-length text of
 * format_decimal_amount, then trim or round that string, and the SOL variants add a fixed decimal
 * count and a sign.
 */
#include "core/decimal_amount.hpp"

#include <cmath>
#include <limits>

#include "core/strings.hpp"

namespace vmr {
namespace {

// value = value x 10 + digit, false on overflow.
bool push_digit(uint64_t& value, unsigned digit) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Tested before multiplying, because an unsigned product that wrapped could not be recognised
  // afterwards.
  if (value > (kMax - digit) / 10) return false;
  value = value * 10 + digit;
  return true;
}

}  // namespace

double human_amount(double raw, uint8_t decimals) {
  return raw / std::pow(10.0, static_cast<double>(decimals));
}

Result<uint64_t> parse_decimal_amount(std::string_view text, uint8_t decimals) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Without a point, npos makes `whole` the entire text. A second point lands in `fraction` and
  // fails its digit check.
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return fail(Error::InvalidCharacter);
  for (char c : whole) {
    if (!is_ascii_digit(c)) return fail(Error::InvalidCharacter);
  }
  for (char c : fraction) {
    if (!is_ascii_digit(c)) return fail(Error::InvalidCharacter);
  }
  uint64_t raw = 0;
  for (char c : whole) {
    if (!push_digit(raw, static_cast<unsigned>(c - '0'))) return fail(Error::Overflow);
  }
  // Continues the same integer, with absent digits as 0: "1.5" with 9 decimals gives 1, 15, then
  // eight zeros, 1500000000.
  for (size_t i = 0; i < decimals; ++i) {
    const unsigned digit = i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0;
    if (!push_digit(raw, digit)) return fail(Error::Overflow);
  }
  return raw;
}

std::string format_decimal_amount(uint64_t raw, uint8_t decimals) {
  std::string digits = std::to_string(raw);
  if (decimals == 0) return digits;
  // Pads so that a digit stands before the point: (5, 3) becomes "0005", then "0.005".
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, 1, '.');
  return digits;
}

std::string format_decimal_amount_short(uint64_t raw, uint8_t decimals) {
  std::string text = format_decimal_amount(raw, decimals);
  // Whole-number text has no point to stop the trimming, so "100" would shrink to "1".
  if (decimals == 0) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string format_decimal_amount_places(uint64_t raw, uint8_t decimals, uint8_t places) {
  std::string text = format_decimal_amount(raw, decimals);
  if (places >= decimals) {
    if (decimals == 0 && places > 0) text += '.';
    text.append(places - decimals, '0');
    return text;
  }
  const size_t point = text.size() - decimals - 1;
  // The first dropped digit alone decides the rounding, and must be read before the resize cuts it
  // off.
  const bool round_up = text[point + 1 + places] >= '5';
  text.resize(places == 0 ? point : point + 1 + places);
  if (!round_up) return text;
  // Carry from the last digit leftward, over the point; a carry out of the first digit adds a 1.
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] != '9') {
      ++text[i];
      return text;
    }
    text[i] = '0';
  }
  // Reached only when every kept digit was 9: (9999, 3, 2) goes "9.99", "0.00", "10.00".
  return "1" + text;
}

std::string sol_text(uint64_t lamports, uint8_t places) {
  return format_decimal_amount_places(lamports, kSolDecimals, places);
}

std::string signed_sol_text(int64_t lamports, uint8_t places) {
  // The size through u64, so that the most negative value keeps its sign and digits.
  const uint64_t size =
      lamports < 0 ? 0 - static_cast<uint64_t>(lamports) : static_cast<uint64_t>(lamports);
  // Rounding the size makes losses mirror profits: -1500000000 with 0 places gives "-2".
  std::string text = sol_text(size, places);
  if (lamports < 0) text.insert(text.begin(), '-');
  return text;
}

}  // namespace vmr
