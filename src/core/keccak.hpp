// Keccak-256 as Ethereum uses it: the original Keccak padding (0x01 ... 0x80), not the 0x06 of
// SHA3-256, which is all that OpenSSL 3.0 offers. EVM transaction digests, addresses and
// contract-chosen ids are hashed with it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vmr {

using Keccak256Digest = std::array<uint8_t, 32>;

// Incremental Keccak-256 over several pieces.
class Keccak256 {
 public:
  Keccak256() = default;
  void update(std::span<const uint8_t> data);
  void update(std::string_view data);
  // The digest of everything given so far; the object is then spent.
  Keccak256Digest finish();

 private:
  std::array<uint64_t, 25> state_{};
  std::array<uint8_t, 136> block_{};  // the rate of Keccak-256: 1088 bits
  size_t used_ = 0;                   // bytes of block_ filled
};

Keccak256Digest keccak256(std::span<const uint8_t> data);
Keccak256Digest keccak256(std::string_view data);

}  // namespace vmr
