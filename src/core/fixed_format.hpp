// Formatting into a caller's fixed buffer, for texts drawn or printed many times a second: nothing
// is allocated, and a text that does not fit is refused whole rather than cut.
#pragma once

#include <fmt/format.h>

#include <span>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace vmr {

// The formatted text as a view into `buffer`; NoSpaceLeft when the whole text does not fit.
template <class... T>
Result<std::string_view> format_fixed(std::span<char> buffer, fmt::format_string<T...> format,
                                      T&&... args) {
  auto r = fmt::format_to_n(buffer.data(), buffer.size(), format, std::forward<T>(args)...);
  if (r.size > buffer.size()) return fail(Error::NoSpaceLeft);
  return std::string_view(buffer.data(), r.size);
}

}  // namespace vmr
