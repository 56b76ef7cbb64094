#include "core/secp256k1_ecdsa.hpp"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <cstring>

#include "core/crypto.hpp"

namespace vmr {
namespace {

// One signing context for the process, randomised once against side channels. libsecp256k1's
// contexts are safe to share between threads for everything but randomisation.
const secp256k1_context* context() {
  static const secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<uint8_t, 32> seed{};
    // Randomising only blinds the computation: signing is correct whether or not it happened.
    if (random_bytes(seed)) {
      [[maybe_unused]] const int blinded = secp256k1_context_randomize(c, seed.data());
    }
    secure_wipe(seed.data(), seed.size());
    return c;
  }();
  return ctx;
}

// The HMAC-SHA256 nonce generator (see the header), one candidate per call. libsecp256k1 asks for
// attempt 0, then again with a higher attempt when a candidate is not below n or gives r = 0 or
// s = 0. A candidate at or above n is skipped, as the generator itself would; any other retry
// means the nonce was usable and the signature was not, which ends signing without a signature.
int nonce_function(unsigned char* nonce32, const unsigned char* msg32, const unsigned char* key32,
                   const unsigned char* /*algo16*/, void* /*data*/, unsigned int attempt) {
  std::array<uint8_t, 129> seed{};
  std::array<uint8_t, 32> v{};
  std::array<uint8_t, 32> k{};
  v.fill(0x01);
  auto cleanup = [&] {
    secure_wipe(seed.data(), seed.size());
    secure_wipe(v.data(), v.size());
    secure_wipe(k.data(), k.size());
  };
  // V || separator || 32 zero bytes || key || digest
  std::memcpy(seed.data() + 65, key32, 32);
  std::memcpy(seed.data() + 97, msg32, 32);
  for (uint8_t separator : {uint8_t{0x00}, uint8_t{0x01}}) {
    std::memcpy(seed.data(), v.data(), 32);
    seed[32] = separator;
    k = hmac_sha256(k, seed);
    v = hmac_sha256(k, v);
  }
  for (unsigned int i = 0;; ++i) {
    v = hmac_sha256(k, v);
    if (i == attempt) break;
    // An earlier candidate below n would have been used: this retry is for r or s being zero.
    if (secp256k1_ec_seckey_verify(context(), v.data()) == 1 ||
        std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; })) {
      cleanup();
      return 0;
    }
    std::array<uint8_t, 33> extended{};
    std::memcpy(extended.data(), v.data(), 32);
    k = hmac_sha256(k, extended);
    v = hmac_sha256(k, v);
  }
  std::memcpy(nonce32, v.data(), 32);
  cleanup();
  return 1;
}

std::optional<Secp256k1PublicKey> serialize(const secp256k1_pubkey& point) {
  std::array<uint8_t, 65> out{};
  size_t len = out.size();
  if (secp256k1_ec_pubkey_serialize(context(), out.data(), &len, &point,
                                    SECP256K1_EC_UNCOMPRESSED) != 1 ||
      len != 65) {
    return std::nullopt;
  }
  Secp256k1PublicKey key{};
  std::memcpy(key.data(), out.data() + 1, 64);
  return key;
}

}  // namespace

bool secp256k1_key_valid(std::span<const uint8_t, 32> key) {
  return secp256k1_ec_seckey_verify(context(), key.data()) == 1;
}

std::optional<Secp256k1PublicKey> secp256k1_public_key(std::span<const uint8_t, 32> key) {
  secp256k1_pubkey point;
  if (secp256k1_ec_pubkey_create(context(), &point, key.data()) != 1) return std::nullopt;
  return serialize(point);
}

std::optional<Secp256k1Signature> secp256k1_sign(std::span<const uint8_t, 32> digest,
                                                 std::span<const uint8_t, 32> key) {
  const auto own = secp256k1_public_key(key);
  if (!own) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature raw;
  if (secp256k1_ecdsa_sign_recoverable(context(), &raw, digest.data(), key.data(), nonce_function,
                                       nullptr) != 1) {
    return std::nullopt;
  }
  std::array<uint8_t, 64> rs{};
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), rs.data(), &recid, &raw);
  // A recovery id of 2 or 3 means R's x coordinate was not below n: no y parity describes it.
  if (recid > 1) return std::nullopt;
  Secp256k1Signature sig;
  sig.y_parity = static_cast<uint8_t>(recid);
  std::memcpy(sig.r.data(), rs.data(), 32);
  std::memcpy(sig.s.data(), rs.data() + 32, 32);
  // The library signs with low S; recovering the signer is the check that the parity fits.
  const auto recovered = secp256k1_recover(digest, sig);
  if (!recovered || *recovered != *own) return std::nullopt;
  return sig;
}

std::optional<Secp256k1PublicKey> secp256k1_recover(std::span<const uint8_t, 32> digest,
                                                    const Secp256k1Signature& signature) {
  if (signature.y_parity > 1) return std::nullopt;
  std::array<uint8_t, 64> rs{};
  std::memcpy(rs.data(), signature.r.data(), 32);
  std::memcpy(rs.data() + 32, signature.s.data(), 32);
  secp256k1_ecdsa_recoverable_signature raw;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &raw, rs.data(),
                                                          signature.y_parity) != 1) {
    return std::nullopt;
  }
  secp256k1_pubkey point;
  if (secp256k1_ecdsa_recover(context(), &point, &raw, digest.data()) != 1) return std::nullopt;
  return serialize(point);
}

}  // namespace vmr
