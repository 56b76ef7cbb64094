#include "protocol/orderbook/format.hpp"

#include <fmt/format.h>

namespace vmr {
namespace {

// Formats into `buffer`; nothing when the whole text does not fit.
template <class... T>
Result<std::string_view> format_into(std::span<char> buffer, fmt::format_string<T...> format,
                                     T&&... args) {
  auto r = fmt::format_to_n(buffer.data(), buffer.size(), format, std::forward<T>(args)...);
  if (r.size > buffer.size()) return fail(Error::NoSpaceLeft);
  return std::string_view(buffer.data(), r.size);
}

Result<std::string_view> compact(std::span<char> buffer, double x) {
  if (x >= 1e9) return format_into(buffer, "{:.1f}B", x / 1e9);
  if (x >= 1e6) return format_into(buffer, "{:.1f}M", x / 1e6);
  if (x >= 10'000) return format_into(buffer, "{:.0f}K", x / 1e3);
  if (x >= 1'000) return format_into(buffer, "{:.1f}K", x / 1e3);
  if (x >= 100) return format_into(buffer, "{:.0f}", x);
  if (x >= 1) return format_into(buffer, "{:.2f}", x);
  if (x >= 0.001) return format_into(buffer, "{:.4f}", x);
  if (x > 0) return format_into(buffer, "{:.6f}", x);
  return format_into(buffer, "0");
}

}  // namespace

std::string_view format_compact_number(std::span<char> buffer, double x) {
  return compact(buffer, x).value_or("?");
}

Result<std::string_view> format_float_4dp(std::span<char> buffer, double x) {
  return format_into(buffer, "{:.4f}", x);
}

}  // namespace vmr
