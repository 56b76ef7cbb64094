/*
 * Turns entropy into phrases, typed text into phrases and phrases into seeds, with a phrase held
 * throughout as 11-bit word indexes. Entropy and its checksum are laid out as one bit string and
 * cut into indexes; the checksum test rebuilds that bit string from the indexes and hashes its
 * entropy part again. Typed text passes the splitter, the word lookup and the checksum test, and
 * the first rule it breaks ends the reading. The seed is computed from words joined again from the
 * indexes, so the spacing the user typed does not affect it.
 */
#include "core/bip39.hpp"

#include <algorithm>
#include <string>

#include "core/bip39_wordlist.hpp"
#include "core/little_endian.hpp"
#include "core/sanitize.hpp"

namespace vmr {
namespace {

constexpr uint32_t kSeedIterations = 2048;
constexpr std::string_view kSeedSaltPrefix = "mnemonic";
constexpr size_t kWordBits = 11;
// The bits of a 24-word phrase: 256 of entropy and 8 of checksum.
constexpr size_t kMaxPhraseBytes = kMnemonicLongWordCount * kWordBits / 8;

// The entropy bits of a phrase of `words` words (the rest, one bit in 33, is the checksum).
constexpr size_t entropy_bits(size_t words) { return words * kWordBits * 32 / 33; }

// The first `bits` bits of SHA-256 over `entropy`, in the high bits of a byte (4 or 8 of them).
uint8_t checksum_bits(std::span<const uint8_t> entropy, size_t bits) {
  // For 4 bits the shift gives 0xFF0, which the cast cuts to the mask 0xF0; for 8 bits the mask is
  // 0xFF and the whole byte stays.
  return sha256(entropy)[0] & static_cast<uint8_t>(0xFF << (8 - bits));
}

// The entropy and checksum bits that the phrase's indexes encode, most significant first.
std::array<uint8_t, kMaxPhraseBytes> unpack_bits(const Mnemonic& m) {
  // Starts zeroed, so for 12 words (132 bits) the low half of byte 16 stays clear.
  // mnemonic_checksum_ok compares that byte whole and relies on it.
  std::array<uint8_t, kMaxPhraseBytes> bits{};
  size_t pos = 0;
  for (size_t w = 0; w < m.count; ++w) {
    for (int b = kWordBits - 1; b >= 0; --b, ++pos) {
      // Word 11 covers bits 121 to 131: an index of 3 sets bits 130 and 131, the masks 0x20 and
      // 0x10, so byte 16 becomes 0x30.
      if ((m.indexes[w] >> b) & 1) bits[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
    }
  }
  return bits;
}

// The white space between words as UTF-8, beyond the ASCII ones (tab to carriage return, space).
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
    "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

// The length of the white-space character at text[i], or 0 when none starts there.
size_t white_space_at(std::string_view text, size_t i) {
  const char c = text[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view space : kWideSpaces) {
    if (text.substr(i).starts_with(space)) return space.size();
  }
  return 0;
}

Mnemonic phrase_from_entropy(std::span<const uint8_t> entropy) {
  Mnemonic m;
  // The checksum adds one bit to every 32: 16 bytes are 128 bits, 132 with the checksum, so 12
  // words; 32 bytes give 264 bits and 24 words.
  m.count = static_cast<uint8_t>(entropy.size() * 8 * 33 / 32 / kWordBits);
  std::array<uint8_t, kMaxPhraseBytes> bits{};
  std::copy(entropy.begin(), entropy.end(), bits.begin());
  bits[entropy.size()] = checksum_bits(entropy, entropy.size() / 4);
  size_t pos = 0;
  for (size_t w = 0; w < m.count; ++w) {
    uint16_t v = 0;
    for (size_t b = 0; b < kWordBits; ++b, ++pos) {
      v = static_cast<uint16_t>((v << 1) | ((bits[pos / 8] >> (7 - pos % 8)) & 1));
    }
    m.indexes[w] = v;
  }
  secure_wipe(bits.data(), bits.size());
  return m;
}

}  // namespace

Mnemonic::~Mnemonic() { secure_wipe(indexes.data(), sizeof(indexes)); }

// The remainder keeps the list lookup in range whatever the index holds; `i` itself is not
// checked.
std::string_view Mnemonic::word(size_t i) const { return kBip39English[indexes[i] % 2048]; }

Mnemonic mnemonic_from_entropy(std::span<const uint8_t, kMnemonicEntropyLen> entropy) {
  return phrase_from_entropy(entropy);
}

Mnemonic mnemonic_from_entropy(std::span<const uint8_t, kMnemonicLongEntropyLen> entropy) {
  return phrase_from_entropy(entropy);
}

bool mnemonic_checksum_ok(const Mnemonic& m) {
  // Must come before unpack_bits, which trusts the count: a larger one would run past both the
  // indexes and the bit array.
  if (m.count != kMnemonicWordCount && m.count != kMnemonicLongWordCount) return false;
  std::array<uint8_t, kMaxPhraseBytes> bits = unpack_bits(m);
  const size_t entropy_bytes = entropy_bits(m.count) / 8;
  const bool ok = checksum_bits(std::span<const uint8_t>(bits.data(), entropy_bytes),
                                entropy_bytes / 4) == bits[entropy_bytes];
  secure_wipe(bits.data(), bits.size());
  return ok;
}

std::optional<uint16_t> bip39_word_index(std::string_view word) {
  // The binary search needs the list in ascending byte order. It stops at the first entry not less
  // than `word`, which may be a different word, hence the comparison that follows.
  auto it = std::lower_bound(kBip39English.begin(), kBip39English.end(), word);
  if (it == kBip39English.end() || *it != word) return std::nullopt;
  return static_cast<uint16_t>(it - kBip39English.begin());
}

// The views stored in `out` point into `text`, which must outlive them. Words beyond the room in
// `out` are still counted, so a caller can tell that the text holds too many.
size_t split_phrase_words(std::string_view text, std::span<std::string_view> out) {
  size_t count = 0;
  size_t start = 0;  // of the word under way
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    const size_t space = white_space_at(text, i);
    if (space == 0) {
      if (!in_word) start = i;
      in_word = true;
      ++i;
      continue;
    }
    if (in_word && count < out.size()) out[count] = text.substr(start, i - start);
    count += in_word ? 1 : 0;
    in_word = false;
    i += space;
  }
  // A word that runs to the end of the text has no white space after it to close it in the loop,
  // so it is stored and counted here.
  if (in_word && count < out.size()) out[count] = text.substr(start);
  return count + (in_word ? 1 : 0);
}

size_t count_phrase_words(std::string_view text) { return split_phrase_words(text, {}); }

std::expected<Mnemonic, MnemonicRefusal> read_mnemonic(std::string_view text) {
  // The words, found once: their number decides before any of them is looked up.
  std::array<std::string_view, kMnemonicLongWordCount> words{};
  const size_t count = split_phrase_words(text, words);
  if (text.find(kByteOrderMark) != std::string_view::npos) {
    return std::unexpected(MnemonicRefusal{.fault = MnemonicFault::ByteOrderMark, .words = count});
  }
  // Also bounds the loop below: `words` has 24 places, while `count` can be larger.
  if (count != kMnemonicWordCount && count != kMnemonicLongWordCount) {
    return std::unexpected(MnemonicRefusal{.fault = MnemonicFault::WordCount, .words = count});
  }
  Mnemonic m;
  m.count = static_cast<uint8_t>(count);
  for (size_t w = 0; w < count; ++w) {
    auto idx = bip39_word_index(words[w]);
    if (!idx) {
      return std::unexpected(
          MnemonicRefusal{.fault = MnemonicFault::UnknownWord, .words = count, .position = w + 1});
    }
    m.indexes[w] = *idx;
  }
  if (!mnemonic_checksum_ok(m)) {
    return std::unexpected(MnemonicRefusal{.fault = MnemonicFault::Checksum, .words = count});
  }
  return m;
}

Result<Mnemonic> parse_mnemonic(std::string_view text) {
  auto m = read_mnemonic(text);
  if (!m) return fail(Error::InvalidMnemonic);
  // Mnemonic declares its copy operations and so has no move: this copies the phrase, and the one
  // in `m` is wiped by its destructor.
  return std::move(*m);
}

std::string mnemonic_refusal_text(const MnemonicRefusal& refusal) {
  switch (refusal.fault) {
    case MnemonicFault::WordCount:
      return "Mnemonic needs 12 or 24 words, not " + std::to_string(refusal.words);
    case MnemonicFault::UnknownWord:
      return "Mnemonic word " + std::to_string(refusal.position) +
             " is not in the BIP-39 English word list";
    case MnemonicFault::ByteOrderMark:
      return "Mnemonic holds a byte-order mark (U+FEFF)";
    case MnemonicFault::Checksum:
      break;
  }
  return "Mnemonic checksum does not match: a word is wrong or out of place";
}

size_t join_mnemonic_words(const Mnemonic& m, std::span<char, kMnemonicTextCapacity> out) {
  size_t len = 0;
  for (size_t i = 0; i < m.count; ++i) {
    // Nothing here checks the room left; the capacity is enough because `count` is at most 24. No
    // terminating zero is written, so callers must use the returned length.
    if (i != 0) out[len++] = ' ';
    std::string_view w = m.word(i);
    std::copy(w.begin(), w.end(), out.begin() + static_cast<ptrdiff_t>(len));
    len += w.size();
  }
  return len;
}

Result<SecretBytes<64>> mnemonic_to_seed(const Mnemonic& m, std::string_view passphrase) {
  std::array<char, kMnemonicTextCapacity> phrase{};
  size_t len = join_mnemonic_words(m, phrase);
  std::string salt;
  // Reserving the full size first keeps the appends from reallocating, which would leave a copy of
  // the passphrase in freed memory that the wipe below does not reach.
  salt.reserve(kSeedSaltPrefix.size() + passphrase.size());
  salt.append(kSeedSaltPrefix).append(passphrase);
  SecretBytes<64> seed;
  auto r = pbkdf2_hmac_sha512(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(phrase.data()), len),
      text_bytes(salt), kSeedIterations, seed.span());
  // Both buffers are wiped before the result is looked at, so a failed derivation clears them too.
  secure_wipe(phrase.data(), phrase.size());
  secure_wipe(salt.data(), salt.size());
  if (!r) return fail(r.error());
  return seed;
}

}  // namespace vmr
