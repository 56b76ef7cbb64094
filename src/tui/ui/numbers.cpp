/*
 * Turns raw integers into the short texts the panels show. format_amount works on integer digits
 * alone and therefore truncates exactly, while format_scaled goes through a double and rounds.
 * format_amount builds its text in local arrays and passes it through separated_into, which copies
 * it to the caller's buffer before those arrays end. The label functions are single format_fixed
 * calls that hand a failure on to the caller, and nothing is kept between calls.
 */
#include "tui/ui/numbers.hpp"

#include <algorithm>
#include <cstring>

#include "core/fixed_format.hpp"
#include "protocol/orderbook/format.hpp"

namespace vmr::tui {
namespace {

// 10^decimals, saturating at the largest u64.
uint64_t saturating_pow10(uint8_t decimals) {
  uint64_t p = 1;
  for (uint8_t i = 0; i < decimals; ++i) {
    // The twentieth factor overflows. Returning the maximum keeps the divisor in format_scaled
    // huge, so a value with too many decimals shows as nearly zero; a wrapped power could be
    // small, or even 0.
    if (__builtin_mul_overflow(p, 10u, &p)) return UINT64_MAX;
  }
  return p;
}

// Largest number of token decimals whose power of ten fits in a u64.
constexpr uint8_t kMaxExactDecimals = 19;
// Fraction digits shown at most for a small amount.
constexpr size_t kMaxSmallDigits = 6;

}  // namespace

uint64_t pow10(uint8_t n) {
  uint64_t p = 1;
  // Exact up to n = 19. From n = 64 the wrapped result is 0, so a caller that divides by it must
  // limit n first, as format_amount does.
  for (uint8_t i = 0; i < n; ++i) p *= 10;
  return p;
}

std::string_view format_u64_digits(uint64_t value, std::array<char, 20>& scratch) {
  size_t start = scratch.size();
  do {
    // Digits come out lowest first, so the array is filled from its end. Its 20 places are exactly
    // what the largest u64 needs, and testing after the first digit gives 0 its "0".
    scratch[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return {scratch.data() + start, scratch.size() - start};
}

std::string_view insert_thousands_separators(std::string_view text, std::span<char> buffer) {
  if (text.empty()) return text;
  // Without a point, find returns npos, which this clamps to the text length: all of it is integer
  // part.
  const size_t point = std::min(text.find('.'), text.size());
  if (point <= 3) {
    if (text.size() > buffer.size()) return text;
    std::memcpy(buffer.data(), text.data(), text.size());
    return {buffer.data(), text.size()};
  }
  // One comma for each three digits after the first: 7 digits need 7 + 6 / 3 = 9 places, 6 digits
  // need 6 + 5 / 3 = 7.
  const size_t separated = point + (point - 1) / 3;
  if (separated > buffer.size()) return text;
  size_t out = 0;
  for (size_t i = 0; i < point; ++i) {
    buffer[out++] = text[i];
    // A comma goes where a multiple of three digits is still to come. For "1234" that is after the
    // 1, with 3 remaining; the test for 0 prevents a trailing comma.
    const size_t remaining = point - i - 1;
    if (remaining > 0 && remaining % 3 == 0) buffer[out++] = ',';
  }
  const std::string_view fraction = text.substr(point);
  // The fraction is written whole or not at all, so the result can end after the integer part but
  // not in the middle of the decimals.
  if (out + fraction.size() <= buffer.size()) {
    std::memcpy(buffer.data() + out, fraction.data(), fraction.size());
    out += fraction.size();
  }
  return {buffer.data(), out};
}

namespace {

// The separated text of `plain`, a local text of the caller, always as a view into `buffer`:
// when the separators do not fit, the plain text is copied, and "?" stands for a text that does
// not fit at all.
std::string_view separated_into(std::string_view plain, std::span<char> buffer) {
  const std::string_view separated = insert_thousands_separators(plain, buffer);
  // The data pointer tells whether the text was written to the buffer. If not, the view still
  // refers to `plain`, which lives in the caller's frame and must not be returned.
  if (separated.data() == buffer.data()) return separated;
  if (plain.size() > buffer.size()) return "?";
  std::memcpy(buffer.data(), plain.data(), plain.size());
  return {buffer.data(), plain.size()};
}

}  // namespace

std::string_view format_scaled(uint64_t value, uint8_t decimals, std::span<char> buffer) {
  if (value == 0) return format_zero_buf(buffer).value_or("0");
  // The unit is picked before the text is rounded, so 999999 with 3 decimals is 999.999 and shows
  // as "1000.00", not "1.00K".
  const double x = static_cast<double>(value) / static_cast<double>(saturating_pow10(decimals));
  Result<std::string_view> text = fail(Error::NoSpaceLeft);
  if (x >= 1e9) {
    text = format_fixed(buffer, "{:.2f}B", x / 1e9);
  } else if (x >= 1e6) {
    text = format_fixed(buffer, "{:.2f}M", x / 1e6);
  } else if (x >= 1e3) {
    text = format_fixed(buffer, "{:.2f}K", x / 1e3);
  } else if (x >= 1) {
    text = format_fixed(buffer, "{:.2f}", x);
  } else {
    text = format_fixed(buffer, "{:.6f}", x);
  }
  return text.value_or("?");
}

std::string_view format_amount(uint64_t value, uint8_t decimals, std::span<char> buffer) {
  std::array<char, 20> digits_scratch{};
  if (decimals == 0) {
    return separated_into(format_u64_digits(value, digits_scratch), buffer);
  }
  // Beyond 19 decimals the power of ten passes 2^64 (pow10 would wrap): the whole part is 0
  // and every raw unit is fraction, so the digits stay exact.
  uint64_t whole = 0;
  uint64_t fraction = value;
  if (decimals <= kMaxExactDecimals) {
    // At most 10^19 here, so the unit is exact and not zero, and both divisions hold.
    const uint64_t unit = pow10(decimals);
    whole = value / unit;
    fraction = value % unit;
  }
  // The leading fraction digits: `decimals` digits in all, zero-padded on the left.
  const std::string_view fraction_digits = format_u64_digits(fraction, digits_scratch);
  // The fraction has lost its leading zeros. For (1500, 6) the digits are "1500" and the padding
  // 2, so positions 1 to 6 read 001500.
  const size_t padding = decimals - std::min<size_t>(decimals, fraction_digits.size());
  auto fraction_digit = [&](size_t position) {  // 1-based
    return position <= padding ? '0' : fraction_digits[position - padding - 1];
  };
  size_t shown = std::min<size_t>(decimals, 2);
  // Only amounts below 0.01 get more than two digits. (1500, 6) has its first non-zero digit at 3,
  // so four digits show: "0.0015". (5, 6) has it at 6 and stops there, and (1, 9) has none in the
  // first six and stays "0.00".
  if (decimals >= 3 && whole == 0 && fraction_digit(1) == '0' && fraction_digit(2) == '0') {
    const size_t last = std::min<size_t>(decimals, kMaxSmallDigits);
    for (size_t k = 3; k <= last; ++k) {
      if (fraction_digit(k) != '0') {
        shown = std::min({k + 1, static_cast<size_t>(decimals), kMaxSmallDigits});
        break;
      }
    }
  }
  // Room for the longest case: 20 whole digits, the point and six decimals.
  std::array<char, 20 + 1 + kMaxSmallDigits> plain{};
  std::array<char, 20> whole_scratch{};
  const std::string_view whole_digits = format_u64_digits(whole, whole_scratch);
  size_t n = 0;
  std::memcpy(plain.data(), whole_digits.data(), whole_digits.size());
  n += whole_digits.size();
  plain[n++] = '.';
  for (size_t k = 1; k <= shown; ++k) plain[n++] = fraction_digit(k);
  return separated_into({plain.data(), n}, buffer);
}

Result<std::string_view> format_u8(std::span<char> buffer, uint8_t value) {
  return format_fixed(buffer, "{}", value);
}

Result<std::string_view> format_name_value(std::span<char> buffer, std::string_view name,
                                           std::string_view value) {
  return format_fixed(buffer, " {}: {}", name, value);
}

Result<std::string_view> format_indented_name_value(std::span<char> buffer, std::string_view name,
                                                    std::string_view value) {
  return format_fixed(buffer, "   {}: {}", name, value);
}

Result<std::string_view> format_lp_label(std::span<char> buffer, std::string_view text) {
  return format_fixed(buffer, " LP: {}", text);
}

Result<std::string_view> format_trades_label(std::span<char> buffer, uint64_t trades) {
  return format_fixed(buffer, " Trades: {}", trades);
}

Result<std::string_view> format_sol_label(std::span<char> buffer, std::string_view text) {
  return format_fixed(buffer, " SOL: {}", text);
}

Result<std::string_view> format_price_label(std::span<char> buffer, double price) {
  // Rounded, unlike the truncating format_amount: 1.23456 becomes " 1.2346".
  return format_fixed(buffer, " {:.4f}", price);
}

Result<std::string_view> format_volume_label(std::span<char> buffer, std::string_view name,
                                             std::string_view value) {
  return format_fixed(buffer, " Vol {}: {}", name, value);
}

Result<std::string_view> format_indented_text(std::span<char> buffer, std::string_view text) {
  return format_fixed(buffer, "   {}", text);
}

Result<std::string_view> format_output_label(std::span<char> buffer, uint64_t output) {
  return format_fixed(buffer, "   Output: {}", output);
}

Result<std::string_view> format_gain_label(std::span<char> buffer, uint64_t percent) {
  return format_fixed(buffer, " (+{}%)", percent);
}

}  // namespace vmr::tui
