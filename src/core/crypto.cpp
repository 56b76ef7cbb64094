#include "core/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>
#include <utility>

#include "core/ed25519_curve.hpp"

namespace vmr {
namespace {

// Owners of the library's objects, so that every early return frees them.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

// EVP_Q_mac fails only without memory or on a library that lacks HMAC or the named digest, which
// its default provider always has; `out` would stay zero then. The same holds for EVP_Digest.
template <size_t N>
std::array<uint8_t, N> hmac(const char* digest_name, std::span<const uint8_t> key,
                            std::span<const uint8_t> data) {
  std::array<uint8_t, N> out{};
  size_t len = 0;
  // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
  static const uint8_t kNoKey = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, digest_name, nullptr, key.empty() ? &kNoKey : key.data(),
            key.size(), data.data(), data.size(), out.data(), out.size(), &len);
  return out;
}

template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* md, const void* data, size_t len) {
  std::array<uint8_t, N> out{};
  unsigned int n = 0;
  EVP_Digest(data, len, out.data(), &n, md, nullptr);
  return out;
}

// PBKDF2 over HMAC with `md` filling `out`: KeyDerivation when the library refuses.
Result<void> pbkdf2_hmac(const EVP_MD* md, std::span<const uint8_t> password,
                         std::span<const uint8_t> salt, uint32_t iterations,
                         std::span<uint8_t> out) {
  // An empty span may carry no pointer at all; the library gets a real one with length 0.
  static const char kEmpty = 0;
  const char* pass = password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), md,
                        static_cast<int>(out.size()), out.data()) != 1) {
    return fail(Error::KeyDerivation);
  }
  return {};
}

}  // namespace

Sha256Digest sha256(std::span<const uint8_t> data) {
  return digest<32>(EVP_sha256(), data.data(), data.size());
}
Sha256Digest sha256(std::string_view data) {
  return digest<32>(EVP_sha256(), data.data(), data.size());
}
Sha512Digest sha512(std::span<const uint8_t> data) {
  return digest<64>(EVP_sha512(), data.data(), data.size());
}

// The context is held as void* so that crypto.hpp does not pull the library's headers into
// every file that hashes.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha256::update(std::span<const uint8_t> data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}
void Sha256::update(std::string_view data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}
Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &n);
  return out;
}

Keypair::~Keypair() { secure_wipe(secret.data(), secret.size()); }

// Building the library's key from a seed derives the public key, a scalar multiplication. A key
// pair keeps the built key, so that signing many transactions with one wallet pays that once.
struct Ed25519Key {
  // Not PkeyPtr: a member of this shared type must not name a file-local one.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::array<uint8_t, 32> seed{};  // the seed it was built from, to recognise its key pair
  Pubkey public_key;
  ~Ed25519Key() { secure_wipe(seed.data(), seed.size()); }
};

namespace {

// The prepared key of `kp` when it was built from the seed `kp` holds now. The seeds are compared
// in constant time: how long a comparison of secrets takes must not tell where they differ.
const Ed25519Key* prepared_key_of(const Keypair& kp) {
  const Ed25519Key* key = kp.prepared.get();
  if (key == nullptr || CRYPTO_memcmp(key->seed.data(), kp.secret.data(), key->seed.size()) != 0) {
    return nullptr;
  }
  return key;
}

}  // namespace

// The library derives the public key as the Ed25519 standard does: SHA-512 of the seed, the lower
// half clamped into the scalar, times the base point.
Result<Pubkey> ed25519_public_from_seed(std::span<const uint8_t, 32> seed) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return fail(Error::InvalidSeed);
  Pubkey pub;
  size_t len = pub.bytes.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pub.bytes.data(), &len) != 1 || len != 32) {
    return fail(Error::InvalidSeed);
  }
  return pub;
}

Result<Keypair> keypair_from_seed(std::span<const uint8_t, 32> seed) {
  auto prepared = std::make_shared<Ed25519Key>();
  prepared->key.reset(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!prepared->key) return fail(Error::InvalidSeed);
  Pubkey& pub = prepared->public_key;
  size_t len = pub.bytes.size();
  if (EVP_PKEY_get_raw_public_key(prepared->key.get(), pub.bytes.data(), &len) != 1 || len != 32) {
    return fail(Error::InvalidSeed);
  }
  std::copy(seed.begin(), seed.end(), prepared->seed.begin());
  // The 64-byte secret is the seed followed by the public key, as key files hold it.
  Keypair kp;
  kp.public_key = pub;
  std::copy(seed.begin(), seed.end(), kp.secret.begin());
  std::copy(pub.bytes.begin(), pub.bytes.end(), kp.secret.begin() + 32);
  kp.prepared = std::move(prepared);
  return kp;
}

Result<Signature> ed25519_sign(const Keypair& kp, std::span<const uint8_t> message) {
  PkeyPtr built;
  EVP_PKEY* key = nullptr;
  if (const Ed25519Key* prepared = prepared_key_of(kp)) {
    key = prepared->key.get();
  } else {
    built.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kp.secret.data(), 32));
    if (!built) return fail(Error::SigningFailed);
    key = built.get();
  }
  // Ed25519 hashes the message itself, in one pass: no digest is named, and there is no
  // update-then-final form.
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) {
    return fail(Error::SigningFailed);
  }
  Signature sig;
  size_t len = sig.bytes.size();
  if (EVP_DigestSign(ctx.get(), sig.bytes.data(), &len, message.data(), message.size()) != 1 ||
      len != 64) {
    return fail(Error::SigningFailed);
  }
  return sig;
}

bool keypair_is_consistent(const Keypair& kp) {
  if (const Ed25519Key* prepared = prepared_key_of(kp)) {
    return prepared->public_key == kp.public_key;
  }
  auto derived = ed25519_public_from_seed(kp.seed());
  return derived && *derived == kp.public_key;
}

// A key whose bytes are no point of the curve makes the verification fail, never succeed.
bool ed25519_verify(const Pubkey& key, std::span<const uint8_t> message, const Signature& sig) {
  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), 32));
  if (!pkey) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), sig.bytes.data(), sig.bytes.size(), message.data(),
                          message.size()) == 1;
}

namespace {

// The order L of the base point, 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<uint8_t, 32> kEd25519Order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Whether the little-endian scalar is below L, compared from its most significant byte down.
bool scalar_is_canonical(std::span<const uint8_t, 32> s) {
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] != kEd25519Order[i]) return s[i] < kEd25519Order[i];
  }
  return false;  // equal to L
}

}  // namespace

bool ed25519_verify_strict(const Pubkey& key, std::span<const uint8_t> message,
                           const Signature& sig) {
  const std::span<const uint8_t, 64> bytes(sig.bytes);
  if (is_small_order(key.bytes) || is_small_order(bytes.first<32>()) ||
      !scalar_is_canonical(bytes.last<32>())) {
    return false;
  }
  return ed25519_verify(key, message, sig);
}

Sha256Digest hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  return hmac<32>("SHA256", key, data);
}
Sha512Digest hmac_sha512(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  return hmac<64>("SHA512", key, data);
}

Result<void> pbkdf2_hmac_sha512(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                uint32_t iterations, std::span<uint8_t> out) {
  return pbkdf2_hmac(EVP_sha512(), password, salt, iterations, out);
}

Result<void> pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                uint32_t iterations, std::span<uint8_t> out) {
  return pbkdf2_hmac(EVP_sha256(), password, salt, iterations, out);
}

Result<void> hkdf_sha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt,
                         std::span<const uint8_t> info, std::span<uint8_t> out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return fail(Error::KeyDerivation);
  KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf));
  EVP_KDF_free(kdf);
  if (!ctx) return fail(Error::KeyDerivation);
  // The parameters take non-const pointers but only read through them. Without a salt HKDF uses
  // a zero salt of the hash's length (RFC 5869); without info the expansion has no context.
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                                  const_cast<uint8_t*>(ikm.data()), ikm.size());
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                    const_cast<uint8_t*>(salt.data()), salt.size());
  }
  if (!info.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                    const_cast<uint8_t*>(info.data()), info.size());
  }
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return fail(Error::KeyDerivation);
  }
  return {};
}

Result<void> aes256gcm_seal(std::span<const uint8_t, kAesGcmKeyLen> key,
                            std::span<const uint8_t, kAesGcmNonceLen> nonce,
                            std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                            std::span<uint8_t> ciphertext, std::span<uint8_t, kAesGcmTagLen> tag) {
  if (ciphertext.size() != plaintext.size()) return fail(Error::EncryptionFailed);
  // 12 bytes is GCM's own nonce length, so the cipher takes the nonce as it is (no IV length to
  // set). The associated data goes in as an update without output.
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx ||
      EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1) {
    return fail(Error::EncryptionFailed);
  }
  if (!aad.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return fail(Error::EncryptionFailed);
  }
  if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), ciphertext.data(), &len, plaintext.data(),
                                              static_cast<int>(plaintext.size())) != 1) {
    return fail(Error::EncryptionFailed);
  }
  // GCM is a stream mode: Final writes no bytes (`tail` only satisfies the call) but computes the
  // tag, which is read after it.
  uint8_t tail[16];
  if (EVP_EncryptFinal_ex(ctx.get(), tail, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1) {
    return fail(Error::EncryptionFailed);
  }
  return {};
}

Result<void> aes256gcm_open(std::span<const uint8_t, kAesGcmKeyLen> key,
                            std::span<const uint8_t, kAesGcmNonceLen> nonce,
                            std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext,
                            std::span<const uint8_t, kAesGcmTagLen> tag,
                            std::span<uint8_t> plaintext) {
  if (plaintext.size() != ciphertext.size()) return fail(Error::DecryptionFailed);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(),
                                       nullptr) == 1;
  ok = ok && (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(),
                                               static_cast<int>(aad.size())) == 1);
  ok = ok && (ciphertext.empty() ||
              EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, ciphertext.data(),
                                static_cast<int>(ciphertext.size())) == 1);
  // The expected tag is set before Final, which checks it. What Update wrote is unauthenticated
  // until then, so a failure wipes it rather than hand a forged plaintext back.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                 const_cast<uint8_t*>(tag.data())) == 1;
  uint8_t tail[16];
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), tail, &len) == 1;
  if (!ok) {
    secure_wipe(plaintext);
    return fail(Error::DecryptionFailed);
  }
  return {};
}

// The library's generator, seeded from the operating system and reseeded by it.
Result<void> random_bytes(std::span<uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) return fail(Error::Unexpected);
  return {};
}

// A plain memset of memory that is about to be freed may be removed by the compiler as a dead
// store; OPENSSL_cleanse cannot be.
void secure_wipe(void* data, size_t len) { OPENSSL_cleanse(data, len); }

}  // namespace vmr
