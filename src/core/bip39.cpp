#include "core/bip39.hpp"

#include <algorithm>
#include <string>

#include "core/bip39_wordlist.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

constexpr uint32_t kSeedIterations = 2048;
constexpr std::string_view kSeedSaltPrefix = "mnemonic";

// The 17 bytes of entropy and checksum that 12 indexes of 11 bits encode (the last 4 bits of
// byte 16 are zero).
std::array<uint8_t, 17> unpack_bits(const Mnemonic& m) {
  std::array<uint8_t, 17> bits{};
  size_t pos = 0;
  for (uint16_t idx : m.indexes) {
    for (int b = 10; b >= 0; --b, ++pos) {
      if ((idx >> b) & 1) bits[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
    }
  }
  return bits;
}

}  // namespace

Mnemonic::~Mnemonic() { secure_wipe(indexes.data(), sizeof(indexes)); }

std::string_view Mnemonic::word(size_t i) const { return kBip39English[indexes[i] % 2048]; }

Mnemonic mnemonic_from_entropy(std::span<const uint8_t, kMnemonicEntropyLen> entropy) {
  std::array<uint8_t, 17> bits{};
  std::copy(entropy.begin(), entropy.end(), bits.begin());
  bits[16] = sha256(std::span<const uint8_t>(entropy))[0] & 0xF0;
  Mnemonic m;
  size_t pos = 0;
  for (auto& idx : m.indexes) {
    uint16_t v = 0;
    for (int b = 0; b < 11; ++b, ++pos) {
      v = static_cast<uint16_t>((v << 1) | ((bits[pos / 8] >> (7 - pos % 8)) & 1));
    }
    idx = v;
  }
  secure_wipe(bits.data(), bits.size());
  return m;
}

bool mnemonic_checksum_ok(const Mnemonic& m) {
  std::array<uint8_t, 17> bits = unpack_bits(m);
  bool ok = (sha256(std::span<const uint8_t>(bits.data(), 16))[0] & 0xF0) == bits[16];
  secure_wipe(bits.data(), bits.size());
  return ok;
}

std::optional<uint16_t> bip39_word_index(std::string_view word) {
  auto it = std::lower_bound(kBip39English.begin(), kBip39English.end(), word);
  if (it == kBip39English.end() || *it != word) return std::nullopt;
  return static_cast<uint16_t>(it - kBip39English.begin());
}

Result<Mnemonic> parse_mnemonic(std::string_view text) {
  Mnemonic m;
  size_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    if (count == kMnemonicWordCount) return fail(Error::InvalidMnemonic);
    auto idx = bip39_word_index(text.substr(i, end - i));
    if (!idx) return fail(Error::InvalidMnemonic);
    m.indexes[count++] = *idx;
    i = end;
  }
  if (count != kMnemonicWordCount || !mnemonic_checksum_ok(m)) return fail(Error::InvalidMnemonic);
  return m;
}

size_t join_mnemonic_words(const Mnemonic& m, std::span<char, kMnemonicTextCapacity> out) {
  size_t len = 0;
  for (size_t i = 0; i < kMnemonicWordCount; ++i) {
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
  salt.reserve(kSeedSaltPrefix.size() + passphrase.size());
  salt.append(kSeedSaltPrefix).append(passphrase);
  SecretBytes<64> seed;
  auto r = pbkdf2_hmac_sha512(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(phrase.data()), len),
      text_bytes(salt), kSeedIterations, seed.span());
  secure_wipe(phrase.data(), phrase.size());
  secure_wipe(salt.data(), salt.size());
  if (!r) return fail(r.error());
  return seed;
}

}  // namespace vmr
