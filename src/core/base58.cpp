#include "core/base58.hpp"

#include <algorithm>
#include <vector>

namespace vmr {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 58; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = make_decode_table();

// Repeated division by 58 of a big-endian number held in `work` (changed in place). Digits are
// written right to left ending at `end`; returns the first digit written.
char* encode_digits(uint8_t* work, size_t len, char* end) {
  char* out = end;
  size_t start = 0;
  while (start < len && work[start] == 0) ++start;
  while (start < len) {
    uint32_t rem = 0;
    for (size_t i = start; i < len; ++i) {
      uint32_t cur = rem * 256 + work[i];
      work[i] = static_cast<uint8_t>(cur / 58);
      rem = cur % 58;
    }
    *--out = kAlphabet[rem];
    while (start < len && work[start] == 0) ++start;
  }
  return out;
}

// Base58 is a number written in base 58, so leading zero bytes would vanish from it; the format
// keeps them by writing one "1" (the digit zero) for each, in front of the number's digits.
//
// Keys and signatures are printed in every listing row, so they are encoded as the decoder reads:
// big-endian 32-bit limbs divided by 58^5 at a time, five digits per pass instead of one.
template <size_t N>
std::string_view encode_fixed(const std::array<uint8_t, N>& bytes, char* buf, size_t buf_len) {
  static_assert(N % 4 == 0);
  constexpr size_t kLimbs = N / 4;
  constexpr uint64_t kPow58_5 = 656356768;  // 58^5 < 2^32
  size_t zeros = 0;
  while (zeros < N && bytes[zeros] == 0) ++zeros;
  std::array<uint32_t, kLimbs> limb;
  for (size_t i = 0; i < kLimbs; ++i) {
    limb[i] = static_cast<uint32_t>(bytes[4 * i]) << 24 |
              static_cast<uint32_t>(bytes[4 * i + 1]) << 16 |
              static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
  }
  char* const end = buf + buf_len;
  char* first = end;
  size_t start = zeros / 4;
  while (start < kLimbs) {
    uint64_t rem = 0;
    for (size_t i = start; i < kLimbs; ++i) {
      const uint64_t cur = rem << 32 | limb[i];
      limb[i] = static_cast<uint32_t>(cur / kPow58_5);
      rem = cur % kPow58_5;
    }
    while (start < kLimbs && limb[start] == 0) ++start;
    auto digits = static_cast<uint32_t>(rem);
    if (start < kLimbs) {
      for (int k = 0; k < 5; ++k) {
        *--first = kAlphabet[digits % 58];
        digits /= 58;
      }
    } else {
      // The leading digits: the number itself has no zero digits in front (and the buffer has
      // no room for them).
      for (; digits != 0; digits /= 58) *--first = kAlphabet[digits % 58];
    }
  }
  for (size_t i = 0; i < zeros; ++i) *--first = '1';
  return std::string_view(first, static_cast<size_t>(end - first));
}

}  // namespace

Result<Pubkey> pubkey_from_base58(std::string_view text) {
  if (text.empty() || text.size() > kPubkeyBase58Max) return fail(Error::InvalidLength);
  // The number only grows digit by digit, so it passes 2^256 before the first bad character
  // exactly when the digits in front of that character already make a number that large.
  std::array<uint8_t, kPubkeyBase58Max> digits;
  size_t valid = 0;
  while (valid < text.size()) {
    const uint8_t digit = kDecode[static_cast<uint8_t>(text[valid])];
    if (digit == kInvalid) break;
    digits[valid++] = digit;
  }

  // Little-endian 32-bit limbs in 64-bit words, fed up to five digits at a time (58^5 < 2^32).
  // Nine limbs hold 58^44 > 2^256, so the ninth one tells an overflow.
  constexpr size_t kLimbs = 9;
  constexpr uint64_t kPow58[] = {1, 58, 3364, 195112, 11316496, 656356768};
  std::array<uint64_t, kLimbs> limb{};
  size_t used = 0;  // limbs from here up are zero: the number grows a limb at a time
  for (size_t i = 0; i < valid;) {
    const size_t take = std::min<size_t>(5, valid - i);
    uint64_t carry = 0;
    for (size_t k = 0; k < take; ++k) carry = carry * 58 + digits[i + k];
    i += take;
    for (size_t j = 0; j < used; ++j) {
      const uint64_t t = limb[j] * kPow58[take] + carry;
      limb[j] = t & 0xFFFFFFFFu;
      carry = t >> 32;
    }
    // Below 2^31: it fills the next limb; past the ninth it is dropped (the ninth tells).
    if (carry != 0 && used < kLimbs) limb[used++] = carry;
  }
  if (limb[kLimbs - 1] != 0) return fail(Error::Overflow);
  if (valid != text.size()) return fail(Error::InvalidCharacter);

  Pubkey key;
  for (size_t i = 0; i < 8; ++i) {
    const uint32_t l = static_cast<uint32_t>(limb[7 - i]);
    key.bytes[4 * i] = static_cast<uint8_t>(l >> 24);
    key.bytes[4 * i + 1] = static_cast<uint8_t>(l >> 16);
    key.bytes[4 * i + 2] = static_cast<uint8_t>(l >> 8);
    key.bytes[4 * i + 3] = static_cast<uint8_t>(l);
  }
  // The digits give the number; the leading "1"s say how many of the 32 bytes in front of it are
  // zero. Only one text stands for each key: a count of "1"s that differs from the key's own
  // leading zero bytes (e.g. "11" + the text of a key with one zero byte) is refused.
  size_t leading_ones = 0;
  while (leading_ones < text.size() && text[leading_ones] == '1') ++leading_ones;
  size_t zeros = 0;
  while (zeros < 32 && key.bytes[zeros] == 0) ++zeros;
  if (zeros != leading_ones) return fail(Error::InvalidEncoding);
  return key;
}

std::string_view pubkey_to_base58(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buf) {
  return encode_fixed(key.bytes, buf.data(), buf.size());
}

std::string_view signature_to_base58(const Signature& sig, char* buf, size_t buf_len) {
  return encode_fixed(sig.bytes, buf, buf_len);
}

bool pubkey_equal(const Pubkey& a, const Pubkey& b) { return a.bytes == b.bytes; }

bool is_zero_pubkey(const Pubkey& key) {
  return std::all_of(key.bytes.begin(), key.bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string to_base58(const Pubkey& key) {
  std::array<char, kPubkeyBase58Max> buf;
  return std::string(pubkey_to_base58(key, buf));
}

std::string to_base58_or(const Pubkey& key, std::string_view placeholder) {
  std::array<char, kPubkeyBase58Max> buf;
  const std::string_view text = pubkey_to_base58(key, buf);
  return std::string(text.empty() ? placeholder : text);
}

std::string_view pubkey_prefix(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buf,
                               size_t chars) {
  return pubkey_to_base58(key, buf).substr(0, chars);
}

std::string to_base58(const Signature& sig) {
  char buf[kSignatureBase58Max];
  return std::string(signature_to_base58(sig, buf, sizeof buf));
}

std::string base58_encode(std::span<const uint8_t> bytes) {
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  std::vector<uint8_t> work(bytes.begin(), bytes.end());
  // log(256)/log(58) < 1.37, so 138 digits per 100 bytes always suffice.
  std::string out(bytes.size() * 138 / 100 + 1, '\0');
  char* end = out.data() + out.size();
  char* first = encode_digits(work.data(), work.size(), end);
  std::string digits(first, end);
  return std::string(zeros, '1') + digits;
}

size_t base58_byte_count(std::string_view text) {
  if (text.empty()) return 0;
  size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<uint8_t> number;  // little-endian bytes of the digits after the leading "1"s
  for (char c : text.substr(zeros)) {
    const uint8_t digit = kDecode[static_cast<uint8_t>(c)];
    if (digit == kInvalid) return 0;
    unsigned carry = digit;
    for (uint8_t& byte : number) {
      carry += 58u * byte;
      byte = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    for (; carry != 0; carry >>= 8) number.push_back(static_cast<uint8_t>(carry));
  }
  return zeros + number.size();
}

bool is_base58_character(char c) { return kDecode[static_cast<uint8_t>(c)] != kInvalid; }

}  // namespace vmr
