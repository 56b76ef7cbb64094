/*
 * Converts 128-bit liquidity to and from decimal text with integer arithmetic, one digit at a
 * time. Neither function keeps state or prints.
 */
#include "protocol/cl/liquidity.hpp"

#include <algorithm>

namespace vmr {

Result<u128> parse_liquidity(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return fail(Error::InvalidCharacter);
  constexpr u128 kMax = ~static_cast<u128>(0);
  u128 value = 0;
  // Remembered rather than returned at once, so a bad character after too many digits still gives
  // InvalidCharacter.
  bool overflow = false;
  char prev = '\0';
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      // The previous character must be a digit and the underscore must not be last, which refuses
      // "_1", "+_1", "1__0" and "1_".
      if (prev < '0' || prev > '9' || i + 1 == text.size()) return fail(Error::InvalidCharacter);
      prev = c;
      continue;
    }
    if (c < '0' || c > '9') return fail(Error::InvalidCharacter);
    const unsigned digit = static_cast<unsigned>(c - '0');
    // value * 10 + digit would pass 2^128 - 1.
    if (!overflow && (value > (kMax - digit) / 10)) overflow = true;
    if (!overflow) value = value * 10 + digit;
    prev = c;
  }
  if (overflow) return fail(Error::Overflow);
  return value;
}

std::string format_liquidity(u128 value) {
  std::string out;
  // The body runs once even for 0, which gives "0" instead of an empty string. Digits come out
  // lowest first, hence the reversal.
  do {
    out.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace vmr
