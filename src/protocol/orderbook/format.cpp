/*
 * Formats numbers into the caller's buffer, choosing scale, decimals and suffix by size for the
 * compact form.
 */
#include "protocol/orderbook/format.hpp"

#include "core/fixed_format.hpp"

namespace vmr {
namespace {

// Tests run from the largest bound down and look at the unrounded value, so 999,999,999 stays in
// the M range and prints as "1000.0M".
Result<std::string_view> compact(std::span<char> buffer, double x) {
  if (x >= 1e9) return format_fixed(buffer, "{:.1f}B", x / 1e9);
  if (x >= 1e6) return format_fixed(buffer, "{:.1f}M", x / 1e6);
  if (x >= 10'000) return format_fixed(buffer, "{:.0f}K", x / 1e3);
  if (x >= 1'000) return format_fixed(buffer, "{:.1f}K", x / 1e3);
  if (x >= 100) return format_fixed(buffer, "{:.0f}", x);
  if (x >= 1) return format_fixed(buffer, "{:.2f}", x);
  if (x >= 0.001) return format_fixed(buffer, "{:.4f}", x);
  if (x > 0) return format_fixed(buffer, "{:.6f}", x);
  // Zero, negatives and NaN end here, since NaN fails every comparison above.
  return format_fixed(buffer, "0");
}

}  // namespace

std::string_view format_compact_number(std::span<char> buffer, double x) {
  // The fallback is a static text, so it needs no room in the buffer.
  return compact(buffer, x).value_or("?");
}

Result<std::string_view> format_float_4dp(std::span<char> buffer, double x) {
  return format_fixed(buffer, "{:.4f}", x);
}

Result<std::string_view> format_zero_buf(std::span<char> buffer) {
  return format_fixed(buffer, "0");
}

}  // namespace vmr
