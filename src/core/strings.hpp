// Small text helpers over string views.
#pragma once

#include <string_view>

namespace vmr {

// `text` without the bytes of `chars` at its start and its end.
constexpr std::string_view trim(std::string_view text, std::string_view chars) {
  const size_t start = text.find_first_not_of(chars);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(chars) - start + 1);
}

// The text before the first line feed (all of it when there is none).
constexpr std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace vmr
