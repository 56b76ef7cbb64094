// Cryptographic primitives over OpenSSL 3: hashes, Ed25519, secure random bytes and wiping.
// Families add what they need here (HMAC, HKDF, PBKDF2, AES-GCM, ...), so there is one copy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

using Sha256Digest = std::array<uint8_t, 32>;
using Sha512Digest = std::array<uint8_t, 64>;

Sha256Digest sha256(std::span<const uint8_t> data);
Sha256Digest sha256(std::string_view data);
Sha512Digest sha512(std::span<const uint8_t> data);

// Incremental SHA-256 over several pieces (program-derived addresses hash seeds one by one).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const uint8_t> data);
  void update(std::string_view data);
  Sha256Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

// An Ed25519 key pair: the 64-byte secret key is the seed followed by the public key.
// The destructor wipes the secret.
struct Keypair {
  Pubkey public_key;
  std::array<uint8_t, 64> secret{};
  Keypair() = default;
  Keypair(const Keypair&) = default;
  Keypair& operator=(const Keypair&) = default;
  ~Keypair();
  std::span<const uint8_t, 32> seed() const {
    return std::span<const uint8_t, 32>(secret.data(), 32);
  }
};

// Derives the public key of a 32-byte seed.
Result<Pubkey> ed25519_public_from_seed(std::span<const uint8_t, 32> seed);
Result<Keypair> keypair_from_seed(std::span<const uint8_t, 32> seed);
Result<Signature> ed25519_sign(const Keypair& kp, std::span<const uint8_t> message);
bool ed25519_verify(const Pubkey& key, std::span<const uint8_t> message, const Signature& sig);

// Fills `out` with bytes from the operating system's secure generator.
Result<void> random_bytes(std::span<uint8_t> out);

// Overwrites secret material so that the compiler cannot drop the write.
void secure_wipe(void* data, size_t len);
template <class T>
void secure_wipe(std::span<T> s) {
  secure_wipe(s.data(), s.size_bytes());
}

}  // namespace vmr
