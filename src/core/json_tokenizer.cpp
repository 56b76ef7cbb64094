#include "core/json_tokenizer.hpp"

namespace vmr::json_detail {
namespace {

// The decimal digits of 2^1024 - 2^970, the midpoint between the largest double and 2^1024. A
// decimal at or above it rounds to infinity (the tie goes to the even neighbour, 2^1024), and
// nlohmann refuses the text as a number overflow; anything below it is a finite double.
constexpr std::string_view kDoubleOverflow =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497792";
static_assert(kDoubleOverflow.size() == kDoubleOverflowDigits);

}  // namespace

std::optional<uint64_t> NumberScan::value() const {
  if (!fractional && !magnitude_over) {
    if (!negative) return magnitude;
    // An integer from -2^63 up is kept as int64 and wraps around to u64.
    if (magnitude <= (uint64_t{1} << 63)) return uint64_t{0} - magnitude;
  }
  // Any other number is a double, which json_value_as_u64 reads as 0.
  if (!significant) return 0;
  constexpr int64_t kSaturated = int64_t{1} << 50;
  const int64_t first = int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1);
  const int64_t e10 = first + (exp_negative ? -exponent : exponent);
  if (exponent >= kSaturated) return exp_negative ? std::optional<uint64_t>(0) : std::nullopt;
  if (e10 < 308) return 0;
  if (e10 > 308) return std::nullopt;
  // 309 digits before the decimal point: compare them, zero-filled, with the midpoint.
  for (size_t i = 0; i < kDoubleOverflow.size(); ++i) {
    const char d = i < lead_size ? lead[i] : '0';
    if (d != kDoubleOverflow[i])
      return d < kDoubleOverflow[i] ? std::optional<uint64_t>(0) : std::nullopt;
  }
  return std::nullopt;
}

void append_code_point(JsonText& text, uint32_t cp) {
  char buf[4];
  size_t n = 0;
  if (cp < 0x80) {
    buf[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  text.append(std::string_view(buf, n));
}

}  // namespace vmr::json_detail
