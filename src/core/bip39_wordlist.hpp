// The standard BIP-39 English word list: 2048 words in sorted byte order, each of 3 to 8
// lowercase ASCII letters. Compiled in from data/bip39/english.txt.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vmr {

inline constexpr size_t kBip39WordCount = 2048;
inline constexpr size_t kBip39MaxWordLen = 8;

extern const std::array<std::string_view, kBip39WordCount> kBip39English;

}  // namespace vmr
