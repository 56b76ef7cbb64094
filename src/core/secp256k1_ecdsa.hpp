// secp256k1 keys and recoverable ECDSA signatures (libsecp256k1), as EVM transactions need them.
// The nonce is deterministic: the HMAC-SHA256 generator of RFC 6979 section 3.2, seeded with 32
// zero bytes of additional input placed before the key (V || sep || zeros || key || digest), not
// after the digest as RFC 6979 places it, so that signatures equal those of the signers this
// program must agree with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vmr {

// The uncompressed public point: X then Y, 32 big-endian bytes each, without the 0x04 prefix.
using Secp256k1PublicKey = std::array<uint8_t, 64>;

struct Secp256k1Signature {
  uint8_t y_parity = 0;  // of the nonce point R: 0 or 1
  std::array<uint8_t, 32> r{};
  std::array<uint8_t, 32> s{};  // never above n/2
};

// Whether `key` is a valid private scalar: not zero and below the group order n.
bool secp256k1_key_valid(std::span<const uint8_t, 32> key);

// d·G for the private key d; none when d is not a valid scalar.
std::optional<Secp256k1PublicKey> secp256k1_public_key(std::span<const uint8_t, 32> key);

// Signs a 32-byte digest with low S and the y parity that recovers the key's own public key.
// None when the key is not a valid scalar, or (with negligible chance) when the nonce sequence
// gives no usable signature or R's x coordinate is not below n.
std::optional<Secp256k1Signature> secp256k1_sign(std::span<const uint8_t, 32> digest,
                                                 std::span<const uint8_t, 32> key);

// The public key that signed `digest`; none when the signature recovers no key.
std::optional<Secp256k1PublicKey> secp256k1_recover(std::span<const uint8_t, 32> digest,
                                                    const Secp256k1Signature& signature);

}  // namespace vmr
