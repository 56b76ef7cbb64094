// Cryptographic primitives over OpenSSL 3: hashes, Ed25519, secure random bytes and wiping.
// Families add what they need here (HMAC, HKDF, PBKDF2, AES-GCM, ...), so there is one copy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

using Sha256Digest = std::array<uint8_t, 32>;
using Sha512Digest = std::array<uint8_t, 64>;

// Digests of one message. Never fail.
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
  // The digest of every piece given; call it once.
  Sha256Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

// The library's prepared signing key for one seed (crypto.cpp). Building it costs a scalar
// multiplication (the public key is derived), about as much as the signature itself.
struct Ed25519Key;

// An Ed25519 key pair: the 64-byte secret key is the seed followed by the public key.
// The destructor wipes the secret. A key pair from keypair_from_seed also holds the prepared key
// of its seed, shared by its copies and freed (wiped) with the last of them, so that signing
// costs one scalar multiplication rather than three (derive, check, sign). A key pair whose
// secret is filled in by hand, or changed afterwards, is signed for from its seed as it is.
struct Keypair {
  Pubkey public_key;
  std::array<uint8_t, 64> secret{};
  std::shared_ptr<const Ed25519Key> prepared;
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
// The key pair of a seed, with its prepared key. Error: InvalidSeed.
Result<Keypair> keypair_from_seed(std::span<const uint8_t, 32> seed);
// Signs with the prepared key when it belongs to the seed in `kp.secret`, else with a key built
// from that seed for this one signature. Error: SigningFailed.
Result<Signature> ed25519_sign(const Keypair& kp, std::span<const uint8_t> message);
// True when `kp.public_key` is the public key of its seed: read from the prepared key when there
// is one for that seed, derived otherwise.
bool keypair_is_consistent(const Keypair& kp);
// True only when `sig` is the signature of `message` by `key`.
bool ed25519_verify(const Pubkey& key, std::span<const uint8_t> message, const Signature& sig);

// ed25519_verify held to the strict rule, for signatures that strangers make: also false when the
// key or the signature's R is a point of small order (core/ed25519_curve.hpp), with which a
// signature passes for many messages without any secret, or when S is not below the group order
// (another encoding of the same signature). A signature made by a genuine key pair always passes.
bool ed25519_verify_strict(const Pubkey& key, std::span<const uint8_t> message,
                           const Signature& sig);

// HMAC over SHA-256 / SHA-512 of one message; any key length, the empty key included. Never fail.
Sha256Digest hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> data);
Sha512Digest hmac_sha512(std::span<const uint8_t> key, std::span<const uint8_t> data);

// PBKDF2-HMAC-SHA512 filling `out` (any length). Fails only when the library refuses
// (KeyDerivation).
Result<void> pbkdf2_hmac_sha512(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                uint32_t iterations, std::span<uint8_t> out);

// PBKDF2-HMAC-SHA256 filling `out` (any length), as pbkdf2_hmac_sha512.
Result<void> pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                uint32_t iterations, std::span<uint8_t> out);

// HKDF-SHA256 (extract then expand) filling `out` (at most 255 * 32 bytes): KeyDerivation on
// refusal.
Result<void> hkdf_sha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt,
                         std::span<const uint8_t> info, std::span<uint8_t> out);

inline constexpr size_t kAesGcmKeyLen = 32;
inline constexpr size_t kAesGcmNonceLen = 12;
inline constexpr size_t kAesGcmTagLen = 16;

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. `ciphertext` must be as long as
// `plaintext` (they may be the same buffer). EncryptionFailed on refusal.
Result<void> aes256gcm_seal(std::span<const uint8_t, kAesGcmKeyLen> key,
                            std::span<const uint8_t, kAesGcmNonceLen> nonce,
                            std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                            std::span<uint8_t> ciphertext, std::span<uint8_t, kAesGcmTagLen> tag);

// Decrypts and authenticates. `plaintext` must be as long as `ciphertext`. DecryptionFailed
// when the tag does not match (wrong key, altered bytes); `plaintext` is then wiped.
Result<void> aes256gcm_open(std::span<const uint8_t, kAesGcmKeyLen> key,
                            std::span<const uint8_t, kAesGcmNonceLen> nonce,
                            std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext,
                            std::span<const uint8_t, kAesGcmTagLen> tag,
                            std::span<uint8_t> plaintext);

// Fills `out` with bytes from the operating system's secure generator (what a Context's seams
// fall back to). Error: Unexpected when the generator refuses (it is not seeded).
Result<void> random_bytes(std::span<uint8_t> out);

// Overwrites secret material so that the compiler cannot drop the write.
void secure_wipe(void* data, size_t len);
template <class T>
void secure_wipe(std::span<T> s) {
  secure_wipe(s.data(), s.size_bytes());
}

// Fixed-size secret bytes (keys, seeds) that are wiped when the holder goes away.
template <size_t N>
struct SecretBytes {
  std::array<uint8_t, N> bytes{};
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { secure_wipe(bytes.data(), N); }
  std::span<uint8_t, N> span() { return bytes; }
  std::span<const uint8_t, N> span() const { return bytes; }
};

}  // namespace vmr
