// Decimal numbers as the command line and the environment give them: an optional leading "+"
// (and "-" for signed types), digits, and "_" only between digits. Anything else is
// InvalidCharacter; a value outside the type's range is Overflow. For unsigned types "-0" reads as
// 0 and any other negative value is Overflow.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/little_endian.hpp"

namespace vmr {

template <std::integral T>
Result<T> parse_decimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return fail(Error::InvalidCharacter);
  u128 value = 0;
  const u128 limit = negative ? static_cast<u128>(-static_cast<i128>(std::numeric_limits<T>::min()))
                              : static_cast<u128>(std::numeric_limits<T>::max());
  bool overflow = false;
  char prev = '\0';
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      if (prev < '0' || prev > '9' || i + 1 == text.size()) return fail(Error::InvalidCharacter);
      prev = c;
      continue;
    }
    if (c < '0' || c > '9') return fail(Error::InvalidCharacter);
    if (!overflow) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > limit) overflow = true;
    }
    prev = c;
  }
  if (overflow) return fail(Error::Overflow);
  if (negative) return static_cast<T>(-static_cast<i128>(value));
  return static_cast<T>(value);
}

// A number in the floating-point syntax of T (an optional leading "+" or "-", digits, a fraction,
// an exponent, "inf", "nan"), the whole text; nothing for anything else. A caller that needs a
// finite value checks std::isfinite.
template <std::floating_point T>
std::optional<T> parse_float(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The decimal digits of a 128-bit value ("0" for 0).
inline std::string u128_decimal_text(u128 value) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  } while (value != 0);
  return out;
}

}  // namespace vmr
