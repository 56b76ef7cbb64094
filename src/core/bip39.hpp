// BIP-39 recovery phrases of 12 English words (128 bits of entropy and a 4-bit checksum) and
// the phrase-to-seed step. Phrases are secret: every buffer that holds one is wiped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/crypto.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kMnemonicWordCount = 12;
inline constexpr size_t kMnemonicEntropyLen = 16;
// Room for 12 words of at most 8 letters and 11 spaces, with margin.
inline constexpr size_t kMnemonicTextCapacity = 256;

// A 12-word phrase as indexes into the English list (each below 2048). Wiped on destruction.
struct Mnemonic {
  std::array<uint16_t, kMnemonicWordCount> indexes{};
  Mnemonic() = default;
  Mnemonic(const Mnemonic&) = default;
  Mnemonic& operator=(const Mnemonic&) = default;
  ~Mnemonic();
  std::string_view word(size_t i) const;
};

// The phrase of 16 bytes of entropy: the entropy's 128 bits followed by the first 4 bits of its
// SHA-256, cut most significant bit first into 12 indexes of 11 bits.
Mnemonic mnemonic_from_entropy(std::span<const uint8_t, kMnemonicEntropyLen> entropy);

// True when the phrase's last 4 bits equal the first 4 bits of SHA-256 over its first 128.
bool mnemonic_checksum_ok(const Mnemonic& m);

// The index of `word` in the English list (exact bytes, case-sensitive), or none.
std::optional<uint16_t> bip39_word_index(std::string_view word);

// Reads a typed phrase: words separated by one or more spaces (the byte 0x20 only; leading and
// trailing spaces are fine). Exactly 12 words, each a word of the English list as written, with
// a valid checksum; anything else is InvalidMnemonic.
Result<Mnemonic> parse_mnemonic(std::string_view text);

// Writes the words joined by single spaces into `out` and returns the length (at most 107).
size_t join_mnemonic_words(const Mnemonic& m, std::span<char, kMnemonicTextCapacity> out);

// The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA512 over the joined phrase with the salt "mnemonic"
// followed by the passphrase, 2048 iterations. The program always passes an empty passphrase;
// a non-empty one is taken as given (no Unicode normalisation), which is exact for ASCII.
Result<SecretBytes<64>> mnemonic_to_seed(const Mnemonic& m, std::string_view passphrase);

}  // namespace vmr
