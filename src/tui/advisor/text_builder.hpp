// Builds an advisor text piece by piece in a caller's fixed buffer. A piece either fits whole or
// leaves the text as it was, so lists can stop before the first item that does not fit.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "core/fixed_format.hpp"

namespace vmr::tui {

class TextBuilder {
 public:
  explicit TextBuilder(std::span<char> buffer) : buffer_(buffer) {}

  // Appends the formatted piece; false (and nothing written) when it does not fit.
  template <class... T>
  bool append(fmt::format_string<T...> format, T&&... args) {
    auto piece = format_fixed(buffer_.subspan(length_), format, std::forward<T>(args)...);
    if (!piece) return false;
    length_ += piece->size();
    return true;
  }
  // Takes a piece that a formatter wrote at the start of rest(); false when it failed.
  bool take(const Result<std::string_view>& piece) {
    if (!piece) return false;
    length_ += piece->size();
    return true;
  }
  std::span<char> rest() const { return buffer_.subspan(length_); }
  // Cuts the text back to `length` bytes (a length it had before).
  void cut(size_t length) { length_ = length; }

  size_t size() const { return length_; }
  std::string_view view() const { return {buffer_.data(), length_}; }

 private:
  std::span<char> buffer_;
  size_t length_ = 0;
};

}  // namespace vmr::tui
