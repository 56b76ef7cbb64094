/*
 * Seals a text under a seed phrase and opens it again, keeping what opening needs, apart from the
 * seed, inside the offer record. Both directions derive the AES key through the same helper:
 * sealing draws a fresh salt and stores it, and opening reads that salt back to arrive at the same
 * key. The encrypted text and its tag travel as one base64 string, split again by length when
 * opened. Neither direction keeps state between calls.
 */
#include "agents/coordinator/memory_offer.hpp"

#include <array>
#include <span>
#include <vector>

#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

constexpr size_t kSaltLen = 16;
constexpr size_t kOfferIdLen = 16;

// A view, not a copy: the text must outlive the span.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Result<SecretBytes<kAesGcmKeyLen>> derive_key(std::string_view seed,
                                              std::span<const uint8_t> salt) {
  SecretBytes<kAesGcmKeyLen> key;
  // The iteration count is not stored in the offer, so changing it would leave earlier offers
  // impossible to open.
  if (auto r = pbkdf2_hmac_sha256(bytes_of(seed), salt, kMemoryKdfIterations, key.span()); !r) {
    return fail(r.error());
  }
  return key;
}

}  // namespace

Result<MemoryOffer> memory_encrypt(std::string_view seed, std::string_view memory,
                                   const Seams& seams) {
  std::array<uint8_t, kSaltLen> salt{};
  std::array<uint8_t, kAesGcmNonceLen> nonce{};
  std::array<uint8_t, kOfferIdLen> id{};
  for (std::span<uint8_t> fresh :
       {std::span<uint8_t>(salt), std::span<uint8_t>(nonce), std::span<uint8_t>(id)}) {
    // A failed draw stops the sealing at once. Going on would leave zeros in the salt or nonce,
    // and GCM breaks down when a nonce repeats under one key.
    if (auto r = seams.random_bytes(fresh); !r) return fail(r.error());
  }
  auto key = derive_key(seed, salt);
  if (!key) return fail(key.error());
  // One buffer holds the encrypted text and then the tag, so both can be encoded together. For a
  // 23-byte memory it has 39 bytes, with the body in 0 to 22 and the tag in 23 to 38.
  std::vector<uint8_t> sealed(memory.size() + kAesGcmTagLen);
  const std::span<uint8_t> body(sealed.data(), memory.size());
  const std::span<uint8_t, kAesGcmTagLen> tag(sealed.data() + memory.size(), kAesGcmTagLen);
  if (auto r = aes256gcm_seal(key->span(), nonce, {}, bytes_of(memory), body, tag); !r) {
    return fail(r.error());
  }
  return MemoryOffer{.offer_id = hex_encode(id),
                     .ciphertext = base64_encode(sealed),
                     .iv = base64_encode(nonce),
                     .salt = base64_encode(salt),
                     .status = 0,
                     .created_at = seams.now_ms()};
}

Result<std::string> memory_decrypt(std::string_view seed, const MemoryOffer& offer) {
  auto salt = base64_decode(offer.salt);
  if (!salt) return fail(salt.error());
  auto nonce = base64_decode(offer.iv);
  if (!nonce) return fail(nonce.error());
  auto sealed = base64_decode(offer.ciphertext);
  if (!sealed) return fail(sealed.error());
  // Sealing never makes other lengths; the nonce has to be GCM's 12 bytes to be used at all.
  if (salt->size() != kSaltLen || nonce->size() != kAesGcmNonceLen) {
    return fail(Error::InvalidLength);
  }
  // Keeps the subtraction below from wrapping. Exactly 16 bytes are accepted and open to an empty
  // text.
  if (sealed->size() < kAesGcmTagLen) return fail(Error::InvalidCiphertext);
  auto key = derive_key(seed, *salt);
  if (!key) return fail(key.error());
  const size_t body_len = sealed->size() - kAesGcmTagLen;
  std::string plaintext(body_len, '\0');
  const std::span<uint8_t> out(reinterpret_cast<uint8_t*>(plaintext.data()), body_len);
  // The fixed-size nonce span relies on the length check above, as a span of another length would
  // be undefined behaviour. Any failure to open gives the same error, and the output buffer is
  // dropped with it.
  if (!aes256gcm_open(
          key->span(), std::span<const uint8_t, kAesGcmNonceLen>(*nonce), {},
          std::span<const uint8_t>(sealed->data(), body_len),
          std::span<const uint8_t, kAesGcmTagLen>(sealed->data() + body_len, kAesGcmTagLen), out)) {
    return fail(Error::AuthenticationFailed);
  }
  return plaintext;
}

void memory_print_offered(std::string_view note) { eprint("✓ Memory offered:{}\n", note); }

void memory_print_offer_id(std::string_view id) { eprint("  Offer ID: {}\n", shown_word(id)); }

void memory_print_price(uint64_t lamports) { eprint("  Price: {} lamports\n", lamports); }

}  // namespace vmr
