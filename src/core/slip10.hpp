// SLIP-0010 key derivation for Ed25519: a master key and chain code from a seed, and hardened
// children (the only kind Ed25519 has). Solana wallets use the path m/44'/501'/0'/0'.
#pragma once

#include <cstdint>
#include <span>

#include "core/crypto.hpp"

namespace vmr {

inline constexpr uint32_t kSlip10Hardened = 0x80000000u;

// One node of the tree: the 32-byte Ed25519 seed and the chain code. Both are wiped when the
// node goes away.
struct Slip10Node {
  SecretBytes<32> key;
  SecretBytes<32> chain_code;
};

// I = HMAC-SHA512(key "ed25519 seed", seed); the key is I's first half, the chain code its second.
Slip10Node slip10_master(std::span<const uint8_t> seed);

// The hardened child `index` (the hardened bit is added when missing):
// I = HMAC-SHA512(chain code, 0x00 || key || big-endian index).
Slip10Node slip10_child(const Slip10Node& parent, uint32_t index);

// The node at `path` below the master key of `seed`.
Slip10Node slip10_derive(std::span<const uint8_t> seed, std::span<const uint32_t> path);

// The Ed25519 seed of the first Solana account, m/44'/501'/0'/0', of a 64-byte BIP-39 seed.
SecretBytes<32> derive_slip10_seed(std::span<const uint8_t, 64> bip39_seed);

}  // namespace vmr
