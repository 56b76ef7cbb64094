#include "core/base64.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "core/cpu_features.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VMR_BASE64_AVX2 1
#endif

namespace vmr {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> t{};
  t.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<uint8_t>(kAlphabet[i])] = uint8_t(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

// One table per position in a group of four characters: each entry is the character's six bits
// already moved to where they land in the group's three bytes, read as a little-endian u32, so a
// group decodes with four loads and three ORs. A character outside the alphabet sets the top
// byte, which no valid group touches.
constexpr uint32_t kBadGroup = 0xFF000000u;
struct GroupTables {
  std::array<std::array<uint32_t, 256>, 4> at{};
};
constexpr GroupTables make_group_tables() {
  GroupTables t;
  for (auto& table : t.at) table.fill(kBadGroup);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    const uint32_t v = static_cast<uint32_t>(i);
    const uint8_t c = static_cast<uint8_t>(kAlphabet[i]);
    t.at[0][c] = v << 2;                            // byte 0, high six bits
    t.at[1][c] = (v >> 4) | (v & 0x0F) << 12;       // byte 0 low two, byte 1 high four
    t.at[2][c] = (v >> 2) << 8 | (v & 0x03) << 22;  // byte 1 low four, byte 2 high two
    t.at[3][c] = v << 16;                           // byte 2, low six bits
  }
  return t;
}
constexpr GroupTables kGroup = make_group_tables();

uint32_t decode_group(const char* in) {
  const auto* u = reinterpret_cast<const uint8_t*>(in);
  return kGroup.at[0][u[0]] | kGroup.at[1][u[1]] | kGroup.at[2][u[2]] | kGroup.at[3][u[3]];
}

#ifdef VMR_BASE64_AVX2
// Eight groups (32 characters) per step, as vectors: each character's six bits come from its
// value plus an offset chosen by its high nibble ('/' apart), the alphabet is checked by one
// table of its low nibble against one of its high nibble, and the bits are packed by two
// multiply-adds and two shuffles. Every step stores 32 bytes of which 24 are decoded, so it runs
// only while three more groups follow. Gives the groups decoded: those up to a step that holds
// a character outside the alphabet are not, and are left to the caller.
__attribute__((target("avx2"))) size_t decode_groups_avx2(const char* in, size_t groups,
                                                          uint8_t* out) {
  // A character is in the alphabet when the bits its low nibble picks here share none with the
  // bit its high nibble picks in the next table: the first marks the high nibbles that make no
  // character with that low nibble (0x10 is every nibble from 8 up, and 0 and 1).
  const __m256i low_nibble_table =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_nibble_table =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // The offset by high nibble: '+' 19, digits 4, capitals -65, small letters -71; '/' (high
  // nibble 2, taken one lower) 16.
  const __m256i offset_table =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble_mask = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);  // a << 6 | b
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);  // ab << 12 | cd
  // The three bytes of each group, most significant first, packed at the front of each lane.
  const __m256i pack_lane =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i pack_lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t g = 0;
  for (; g + 11 <= groups; g += 8) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble_mask);
    const __m256i low = _mm256_and_si256(text, nibble_mask);
    const __m256i outside = _mm256_and_si256(_mm256_shuffle_epi8(low_nibble_table, low),
                                             _mm256_shuffle_epi8(high_nibble_table, high));
    if (!_mm256_testz_si256(outside, outside)) break;
    const __m256i offset =
        _mm256_shuffle_epi8(offset_table, _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, slash)));
    const __m256i sextets = _mm256_add_epi8(text, offset);
    const __m256i pairs = _mm256_maddubs_epi16(sextets, pair_weights);
    const __m256i groups24 = _mm256_madd_epi16(pairs, quad_weights);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups24, pack_lane), pack_lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    in += 32;
    out += 24;
  }
  return g;
}

#endif

// Decodes `groups` groups of four characters without padding into 3 * `groups` bytes. False when
// a character is outside the alphabet.
bool decode_groups(const char* in, size_t groups, uint8_t* out) {
  uint32_t bad = 0;
  size_t g = 0;
#ifdef VMR_BASE64_AVX2
  if (cpu_has_avx2()) {
    g = decode_groups_avx2(in, groups, out);
    in += 4 * g;
    out += 3 * g;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Two groups at a time, stored as eight bytes: the two beyond the six decoded ones are
    // rewritten by the next group, so a pair is only taken while one follows.
    for (; g + 2 < groups; g += 2) {
      const uint32_t a = decode_group(in);
      const uint32_t b = decode_group(in + 4);
      bad |= a | b;
      const uint64_t both = uint64_t{a} | uint64_t{b} << 24;
      std::memcpy(out, &both, sizeof both);
      in += 8;
      out += 6;
    }
  }
  for (; g < groups; ++g) {
    const uint32_t a = decode_group(in);
    bad |= a;
    out[0] = static_cast<uint8_t>(a);
    out[1] = static_cast<uint8_t>(a >> 8);
    out[2] = static_cast<uint8_t>(a >> 16);
    in += 4;
    out += 3;
  }
  return (bad & kBadGroup) == 0;
}

size_t padding_of(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  return text[text.size() - 2] == '=' ? 2 : 1;
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return fail(Error::InvalidBase64);
  return text.size() / 4 * 3 - padding_of(text);
}

Result<void> base64_decode_into(std::string_view text, std::span<uint8_t> out) {
  auto size = base64_decoded_size(text);
  if (!size) return fail(size.error());
  if (*size != out.size()) return fail(Error::InvalidArgument);
  if (text.empty()) return {};
  // Every group but the last is plain; the last may end in padding.
  const size_t groups = text.size() / 4 - 1;
  if (!decode_groups(text.data(), groups, out.data())) return fail(Error::InvalidBase64);
  const size_t pad = padding_of(text);
  const std::string_view last = text.substr(text.size() - 4);
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    uint8_t d = 0;
    if (last[k] != '=' || k < 4 - pad) {
      d = kDecode[static_cast<uint8_t>(last[k])];
      if (d == kInvalid) return fail(Error::InvalidBase64);
    }
    v = v << 6 | d;
  }
  uint8_t* tail = out.data() + 3 * groups;
  tail[0] = static_cast<uint8_t>(v >> 16);
  if (pad < 2) tail[1] = static_cast<uint8_t>(v >> 8);
  if (pad < 1) tail[2] = static_cast<uint8_t>(v);
  return {};
}

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return fail(size.error());
  std::vector<uint8_t> out(*size);
  if (auto done = base64_decode_into(text, out); !done) return fail(done.error());
  return out;
}

}  // namespace vmr

#undef VMR_BASE64_AVX2
