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

template <size_t N>
std::string_view encode_fixed(const std::array<uint8_t, N>& bytes, char* buf, size_t buf_len) {
  size_t zeros = 0;
  while (zeros < N && bytes[zeros] == 0) ++zeros;
  std::array<uint8_t, N> work = bytes;
  char* end = buf + buf_len;
  char* first = encode_digits(work.data(), N, end);
  for (size_t i = 0; i < zeros; ++i) *--first = '1';
  return std::string_view(first, static_cast<size_t>(end - first));
}

}  // namespace

Result<Pubkey> pubkey_from_base58(std::string_view text) {
  if (text.empty() || text.size() > kPubkeyBase58Max) return fail(Error::InvalidLength);
  size_t leading_ones = 0;
  while (leading_ones < text.size() && text[leading_ones] == '1') ++leading_ones;

  // Little-endian work number: work[0] is the least significant byte.
  std::array<uint8_t, 32> work{};
  size_t used = 0;
  for (char c : text) {
    uint8_t digit = kDecode[static_cast<uint8_t>(c)];
    if (digit == kInvalid) return fail(Error::InvalidCharacter);
    uint32_t carry = digit;
    for (size_t k = 0; k < used || carry != 0; ++k) {
      if (k == 32) return fail(Error::Overflow);
      if (k < used) carry += 58u * work[k];
      work[k] = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
      if (k >= used) used = k + 1;
    }
  }
  Pubkey key;
  for (size_t i = 0; i < 32; ++i) key.bytes[i] = work[31 - i];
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

}  // namespace vmr
