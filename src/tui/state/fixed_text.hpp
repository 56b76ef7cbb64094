// A text field of fixed capacity: the bytes and their count, stored inline so that records holding
// it are copied without allocating. Longer input is cut at the capacity, between characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/strings.hpp"

namespace vmr::tui {

template <size_t N>
struct FixedText {
  static_assert(N <= 65535);
  std::array<char, N> bytes{};
  uint16_t length = 0;

  static constexpr size_t capacity() { return N; }
  // Keeps the first N bytes of `text`, less a character they would cut (utf8_prefix); the rest
  // of the field is zeroed.
  void assign(std::string_view text) {
    text = utf8_prefix(text, N);
    length = static_cast<uint16_t>(text.size());
    std::copy_n(text.data(), length, bytes.data());
    std::fill(bytes.begin() + length, bytes.end(), '\0');
  }
  void clear() { assign({}); }
  bool empty() const { return length == 0; }
  std::string_view view() const { return {bytes.data(), length}; }
};

}  // namespace vmr::tui
