#include "core/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace vmr {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* md, const void* data, size_t len) {
  std::array<uint8_t, N> out{};
  unsigned int n = 0;
  EVP_Digest(data, len, out.data(), &n, md, nullptr);
  return out;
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
  auto pub = ed25519_public_from_seed(seed);
  if (!pub) return fail(pub.error());
  Keypair kp;
  kp.public_key = *pub;
  std::copy(seed.begin(), seed.end(), kp.secret.begin());
  std::copy(pub->bytes.begin(), pub->bytes.end(), kp.secret.begin() + 32);
  return kp;
}

Result<Signature> ed25519_sign(const Keypair& kp, std::span<const uint8_t> message) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kp.secret.data(), 32));
  if (!key) return fail(Error::SigningFailed);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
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

Result<void> random_bytes(std::span<uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) return fail(Error::Unexpected);
  return {};
}

void secure_wipe(void* data, size_t len) { OPENSSL_cleanse(data, len); }

}  // namespace vmr
