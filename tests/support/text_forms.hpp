// The text forms that end-to-end tests compare the program's output and the node's records with:
// a key in base58, and an integer as little-endian lower-case hex, as the node writes instruction
// data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/hex.hpp"

namespace vmr::testing {

inline std::string b58(const Pubkey& key) { return to_base58(key); }

// Little-endian lower-case hex of an integer of `bytes` bytes (8 by default).
inline std::string le_hex(uint64_t value, size_t bytes = 8) {
  std::vector<uint8_t> le(bytes);
  for (size_t i = 0; i < bytes; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
  return hex_encode(le);
}

}  // namespace vmr::testing
