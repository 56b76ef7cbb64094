// BIP-39 recovery phrases of 12 or 24 English words (128 or 256 bits of entropy and a 4- or
// 8-bit checksum) and the phrase-to-seed step. The program makes 12-word phrases and takes both
// lengths, as wallets do. Phrases are secret: every buffer that holds one is wiped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kMnemonicWordCount = 12;  // the phrases the program makes
inline constexpr size_t kMnemonicLongWordCount = 24;
inline constexpr size_t kMnemonicEntropyLen = 16;
inline constexpr size_t kMnemonicLongEntropyLen = 32;
// Room for 24 words of at most 8 letters and 23 spaces, with margin.
inline constexpr size_t kMnemonicTextCapacity = 256;

// A 12- or 24-word phrase as indexes into the English list (each below 2048). Wiped on
// destruction.
struct Mnemonic {
  std::array<uint16_t, kMnemonicLongWordCount> indexes{};
  uint8_t count = kMnemonicWordCount;  // 12 or 24; the indexes past it are 0
  Mnemonic() = default;
  Mnemonic(const Mnemonic&) = default;
  Mnemonic& operator=(const Mnemonic&) = default;
  ~Mnemonic();
  std::string_view word(size_t i) const;
};

// The phrase of 16 (or 32) bytes of entropy: the entropy's bits followed by the first 4 (or 8)
// bits of its SHA-256, cut most significant bit first into 12 (or 24) indexes of 11 bits.
Mnemonic mnemonic_from_entropy(std::span<const uint8_t, kMnemonicEntropyLen> entropy);
Mnemonic mnemonic_from_entropy(std::span<const uint8_t, kMnemonicLongEntropyLen> entropy);

// True when the phrase's checksum bits (its last 4 or 8) equal the first bits of SHA-256 over
// the entropy bits before them.
bool mnemonic_checksum_ok(const Mnemonic& m);

// The index of `word` in the English list (exact bytes, case-sensitive), or none.
std::optional<uint16_t> bip39_word_index(std::string_view word);

// Why a typed phrase is refused, checked in this order: a byte-order mark in it (U+FEFF, which is
// no white space and would stick to a word), the number of words, each word (the first that is
// not in the list), the checksum.
enum class MnemonicFault : uint8_t { WordCount, UnknownWord, Checksum, ByteOrderMark };
struct MnemonicRefusal {
  MnemonicFault fault = MnemonicFault::WordCount;
  size_t words = 0;     // the words the text holds
  size_t position = 0;  // UnknownWord: the word's place, from 1
};

// The words of a typed phrase (UTF-8): the runs between white space, which is every character
// Unicode counts as such: tab, line feed, vertical tab, form feed, carriage return, space, U+0085,
// the no-break space U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and the
// ideographic space U+3000 (among them every space that BIP-39's NFKD normalisation turns into a
// plain one). Puts the first out.size() words in `out` and returns how many the text holds.
size_t split_phrase_words(std::string_view text, std::span<std::string_view> out);
// How many words split_phrase_words finds in `text`.
size_t count_phrase_words(std::string_view text);

// Reads a typed phrase: words separated by any white space (split_phrase_words; leading and
// trailing white space is fine). Exactly 12 or 24 words, each a word of the English list as
// written, with a valid checksum; otherwise the rule it fails.
std::expected<Mnemonic, MnemonicRefusal> read_mnemonic(std::string_view text);
// read_mnemonic with every refusal as InvalidMnemonic.
Result<Mnemonic> parse_mnemonic(std::string_view text);

// The refusal as one line for the user (at most 80 bytes, no word of the phrase in it):
// "Mnemonic needs 12 or 24 words, not 13", "Mnemonic word 5 is not in the BIP-39 English word
// list", "Mnemonic checksum does not match: a word is wrong or out of place", "Mnemonic holds a
// byte-order mark (U+FEFF)".
std::string mnemonic_refusal_text(const MnemonicRefusal& refusal);

// Writes the words joined by single spaces into `out` and returns the length (at most 215).
size_t join_mnemonic_words(const Mnemonic& m, std::span<char, kMnemonicTextCapacity> out);

// The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA512 over the joined phrase with the salt "mnemonic"
// followed by the passphrase, 2048 iterations. The program always passes an empty passphrase;
// a non-empty one is taken as given (no Unicode normalisation), which is exact for ASCII.
Result<SecretBytes<64>> mnemonic_to_seed(const Mnemonic& m, std::string_view passphrase);

}  // namespace vmr
