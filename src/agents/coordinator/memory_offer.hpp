// A memory offer: an agent's memory (a text) sealed for sale under a key derived from a seed phrase
// that the seller later hands to the buyer. The record carries everything except that seed.
//
// Sealing: key = PBKDF2-HMAC-SHA256 (the seed as given, a fresh 16-byte salt, 100,000 iterations,
// 32 bytes); AES-256-GCM with a fresh 12-byte nonce and no associated data over the memory; the
// stored ciphertext is the encrypted text followed by its 16-byte tag. Texts are standard base64.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/seams.hpp"

namespace vmr {

struct MemoryOffer {
  std::string offer_id;    // 32 lower-case hexadecimal digits: 16 random bytes
  std::string ciphertext;  // base64 of the encrypted memory followed by the tag
  std::string iv;          // base64 of the 12-byte nonce
  std::string salt;        // base64 of the 16-byte key-derivation salt
  uint64_t status = 0;     // 0: open
  int64_t created_at = 0;  // wall clock in milliseconds at sealing
};

// The offers a command has made, by offer id; they live only as long as the command.
using MemoryOffers = std::map<std::string, MemoryOffer, std::less<>>;

inline constexpr uint32_t kMemoryKdfIterations = 100'000;

// Seals `memory` under `seed`. The salt, the nonce and the offer id are drawn from the random
// source of `seams` in that order, and its clock gives the time of sealing. Errors: the random
// source's and the crypto library's.
Result<MemoryOffer> memory_encrypt(std::string_view seed, std::string_view memory,
                                   const Seams& seams);

// Opens an offer with `seed`. Errors: InvalidBase64 (a text that does not decode), InvalidLength (a
// salt or nonce of another length than sealing makes), InvalidCiphertext (fewer than 16 bytes:
// no room for the tag), AuthenticationFailed (a wrong seed or altered data; no text is returned).
Result<std::string> memory_decrypt(std::string_view seed, const MemoryOffer& offer);

// "✓ Memory offered:" followed by `note` and a line feed.
void memory_print_offered(std::string_view note = {});
// "  Offer ID: <id>\n", the id as shown_word shows it (a typed one may be anything).
void memory_print_offer_id(std::string_view id);
// "  Price: <lamports> lamports\n"
void memory_print_price(uint64_t lamports);

}  // namespace vmr
