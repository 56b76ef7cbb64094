/*
 * Hashes bytes with a sponge: update gathers input in a 136-byte block, and each full block is
 * XORed into the 25-lane state and permuted. finish pads what is left, permutes once more and
 * reads the 32-byte digest from the state. State and fill count carry over between update calls,
 * so the digest does not depend on how the input is cut, and finish comes last.
 */
#include "core/keccak.hpp"

#include <bit>

namespace vmr {
namespace {

constexpr std::array<uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets and lane order of the rho and pi steps, walked along pi's cycle from lane 1.
constexpr std::array<int, 24> kRho = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                      27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
// Read with kRho at the same index: lane 1 goes to lane 10 rotated by 1, the old lane 10 to lane 7
// rotated by 3. Lane 0 is absent because it stays in place.
constexpr std::array<int, 24> kPi = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                     15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

void keccak_f1600(std::array<uint64_t, 25>& a) {
  for (uint64_t rc : kRoundConstants) {
    // theta
    uint64_t c[5];
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    // rho and pi
    uint64_t carried = a[1];
    for (int i = 0; i < 24; ++i) {
      const int j = kPi[i];
      const uint64_t next = a[j];
      a[j] = std::rotl(carried, kRho[i]);
      carried = next;
    }
    // chi
    for (int y = 0; y < 25; y += 5) {
      // Each lane mixes in the next two of its row, wrapping round, so without this copy lanes 3
      // and 4 would read values already changed.
      uint64_t row[5];
      for (int x = 0; x < 5; ++x) row[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    // iota
    a[0] ^= rc;
  }
}

// XORs a full block into the state (lanes are little-endian) and permutes.
void absorb(std::array<uint64_t, 25>& state, const std::array<uint8_t, 136>& block) {
  for (size_t i = 0; i < block.size() / 8; ++i) {
    uint64_t lane = 0;
    for (size_t b = 0; b < 8; ++b) lane |= uint64_t{block[i * 8 + b]} << (8 * b);
    state[i] ^= lane;
  }
  keccak_f1600(state);
}

}  // namespace

void Keccak256::update(std::span<const uint8_t> data) {
  for (uint8_t byte : data) {
    block_[used_++] = byte;
    // Emptying a full block at once keeps used_ below 136 between calls, which finish needs for
    // its first padding byte.
    if (used_ == block_.size()) {
      absorb(state_, block_);
      used_ = 0;
    }
  }
}

void Keccak256::update(std::string_view data) {
  update(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

Keccak256Digest Keccak256::finish() {
  // Clears bytes left from the block before.
  for (size_t i = used_; i < block_.size(); ++i) block_[i] = 0;
  // With 135 bytes waiting both marks fall in the last byte, and XOR joins them to 0x81.
  block_[used_] ^= 0x01;
  block_.back() ^= 0x80;
  absorb(state_, block_);
  Keccak256Digest out{};
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(state_[i / 8] >> (8 * (i % 8)));
  return out;
}

Keccak256Digest keccak256(std::span<const uint8_t> data) {
  Keccak256 h;
  h.update(data);
  return h.finish();
}

Keccak256Digest keccak256(std::string_view data) {
  Keccak256 h;
  h.update(data);
  return h.finish();
}

}  // namespace vmr
