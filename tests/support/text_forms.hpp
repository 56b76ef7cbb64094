// The text forms that end-to-end tests compare the program's output and the node's records with:
// a key in base58, and an integer as little-endian lower-case hex, as the node writes instruction
// data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base58.hpp"

namespace vmr::testing {

inline std::string b58(const Pubkey& key) { return to_base58(key); }

// Little-endian lower-case hex of an integer of `bytes` bytes (8 by default).
inline std::string le_hex(uint64_t value, size_t bytes = 8) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<uint8_t>(value >> (8 * i));
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace vmr::testing
