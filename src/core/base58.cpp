#include "core/base58.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/cpu_features.hpp"
#include "core/little_endian.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VMR_BASE58_AVX2 1
#endif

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

// Keys and signatures are printed in every listing row and read from every reply, so their
// conversions go through precomputed tables rather than a division or a multiplication per digit.
// A value is taken as big-endian limbs on one side and as groups of digits on the other; each
// place value is written once, at compile time, in the other base, and a conversion is one pass
// of products and one of carries. Encoding goes from 32-bit limbs to groups of five digits (base
// 58^5, below 2^30); decoding from groups of four digits (base 58^4, below 2^24, which vector
// units make from the text at once), taken two by two (base 58^8, below 2^47), to 64-bit limbs.
constexpr uint64_t kPow58_5 = 656356768;  // 58^5
constexpr uint32_t kPow58_4 = 11316496;   // 58^4
constexpr uint64_t kPow58_8 = uint64_t{kPow58_4} * kPow58_4;
constexpr uint64_t kLimbBase = uint64_t{1} << 32;

// The sizes of the N-byte conversions.
template <size_t N>
struct Base58Shape {
  // The longest text (each leading zero byte is one "1").
  static constexpr size_t kTextMax = N == 32 ? kPubkeyBase58Max : kSignatureBase58Max;
  // Encoding: the 32-bit limbs, and enough groups of five digits for any N-byte value.
  static constexpr size_t kLimbs = N / 4;
  static constexpr size_t kGroups = N == 32 ? 9 : 18;
  static constexpr size_t kDigits = 5 * kGroups;
  // Limbs multiplied into the groups before their carries are taken: few enough that no sum of
  // products passes 2^64 (checked below).
  static constexpr size_t kLimbsPerPass = 8;
  // Decoding: the groups of four digits the longest text fills, the groups of eight they make
  // (the first alone when they are odd), and the 64-bit limbs of their number, one more than the
  // value has, where an overflow shows.
  static constexpr size_t kQuads = kTextMax / 4;
  static constexpr size_t kOcts = (kQuads + 1) / 2;
  static constexpr size_t kWideLimbs = N / 8 + 1;
  static_assert(kTextMax % 4 == 0);
};

// kEncodeTable[i][j]: group j (most significant first) of the place value of limb i, which is
// 2^(32 (kLimbs - 1 - i)).
template <size_t N>
constexpr auto make_encode_powers() {
  using S = Base58Shape<N>;
  std::array<std::array<uint32_t, S::kGroups>, S::kLimbs> table{};
  for (size_t i = 0; i < S::kLimbs; ++i) {
    std::array<uint32_t, S::kLimbs> number{};
    number[i] = 1;
    for (size_t j = S::kGroups; j-- > 0;) {
      uint64_t rem = 0;
      for (uint32_t& limb : number) {
        const uint64_t cur = rem << 32 | limb;
        limb = static_cast<uint32_t>(cur / kPow58_5);
        rem = cur % kPow58_5;
      }
      table[i][j] = static_cast<uint32_t>(rem);
    }
  }
  return table;
}

// Multiplies the number in 64-bit limbs (most significant first) by `factor`; gives the carry out
// of the first limb.
template <size_t L>
constexpr uint64_t multiply_limbs(std::array<uint64_t, L>& limbs, uint64_t factor) {
  uint64_t carry = 0;
  for (size_t k = L; k-- > 0;) {
    const u128 t = u128{limbs[k]} * factor + carry;
    limbs[k] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  return carry;
}

// kDecodeTable[j][k]: 64-bit limb k (most significant first, kWideLimbs of them) of the place
// value of group j of eight digits, 58^(8 (kOcts - 1 - j)).
template <size_t N>
constexpr auto make_decode_powers() {
  using S = Base58Shape<N>;
  std::array<std::array<uint64_t, S::kWideLimbs>, S::kOcts> table{};
  std::array<uint64_t, S::kWideLimbs> power{};
  power[S::kWideLimbs - 1] = 1;
  for (size_t j = S::kOcts; j-- > 0;) {
    table[j] = power;
    multiply_limbs(power, kPow58_8);
  }
  return table;
}

template <size_t N>
constexpr auto kEncodeTable = make_encode_powers<N>();
template <size_t N>
constexpr auto kDecodeTable = make_decode_powers<N>();

// The conversions are exact: every N-byte value has its groups (the largest one, all bytes 0xFF,
// leaves nothing after kGroups divisions by 58^5), every place value of a group has its wide
// limbs, and no sum of products, with the carry that then joins it, passes 2^64 (encoding) or
// 2^128 (decoding).
template <size_t N>
constexpr bool conversions_exact() {
  using S = Base58Shape<N>;
  std::array<uint32_t, S::kLimbs> largest{};
  largest.fill(~uint32_t{0});
  for (size_t j = 0; j < S::kGroups; ++j) {
    uint64_t rem = 0;
    for (uint32_t& limb : largest) {
      const uint64_t cur = rem << 32 | limb;
      limb = static_cast<uint32_t>(cur / kPow58_5);
      rem = cur % kPow58_5;
    }
  }
  for (uint32_t limb : largest)
    if (limb != 0) return false;
  // 58^(kTextMax - 1), the least number of one digit more than a text shorter than the longest
  // can hold, is below 2^(8 N).
  std::array<uint64_t, N / 8> shorter{};
  shorter[N / 8 - 1] = 1;
  for (size_t d = 0; d + 1 < S::kTextMax; ++d)
    if (multiply_limbs(shorter, 58) != 0) return false;
  std::array<uint64_t, S::kWideLimbs> power{};
  power[S::kWideLimbs - 1] = 1;
  for (size_t j = 1; j < S::kOcts; ++j)
    if (multiply_limbs(power, kPow58_8) != 0) return false;
  // Encoding, a pass at a time: the groups are below 58^5 before it, then each gets the products
  // of the pass and, while carrying, at most (2^64 - 1) / 58^5 from the group after it.
  constexpr uint64_t kMax = ~uint64_t{0};
  for (size_t first = 0; first < S::kLimbs; first += S::kLimbsPerPass) {
    for (size_t j = 0; j < S::kGroups; ++j) {
      u128 sum = kPow58_5 - 1 + kMax / kPow58_5;
      for (size_t i = first; i < first + S::kLimbsPerPass; ++i)
        sum += u128{kEncodeTable<N>[i][j]} * (kLimbBase - 1);
      if (sum > kMax) return false;
    }
  }
  // Decoding: kOcts products of a group below 58^8 and a limb below 2^64, then a carry below
  // 2^64 from the next limb, stay below 2^128: kOcts (58^8 - 1) + 1 is below 2^64.
  if (u128{S::kOcts} * (kPow58_8 - 1) + 1 > kMax) return false;
  return S::kLimbs % S::kLimbsPerPass == 0 && S::kDigits >= S::kTextMax;
}
static_assert(conversions_exact<32>() && conversions_exact<64>());

// Two digits at a time: kDigitPairs[v] is the text of v < 58^2, leading zero included.
constexpr uint32_t kPairs = 58 * 58;
constexpr auto make_digit_pairs() {
  std::array<std::array<char, 2>, kPairs> pairs{};
  for (uint32_t v = 0; v < kPairs; ++v) pairs[v] = {kAlphabet[v / 58], kAlphabet[v % 58]};
  return pairs;
}
constexpr auto kDigitPairs = make_digit_pairs();

// kWeighted[k][c]: the digit of character c times 58^(3 - k), its value at place k of a group of
// four; 58^4 for a character outside the alphabet, so that a group holding one is no group of
// digits (at most 58^4 - 1) and four of them still fit 32 bits.
constexpr uint32_t kBadDigit = kPow58_4;
constexpr auto make_weighted_digits() {
  std::array<std::array<uint32_t, 256>, 4> table{};
  uint32_t weight = 58 * 58 * 58;
  for (auto& place : table) {
    for (size_t c = 0; c < 256; ++c)
      place[c] = kDecode[c] == kInvalid ? kBadDigit : kDecode[c] * weight;
    weight /= 58;
  }
  return table;
}
constexpr auto kWeighted = make_weighted_digits();

// Brings every group below 58^5, each passing its quotient on to the group in front of it. The
// groups' value is below 58^(5 G), so the first group never carries. Two rounds side by side
// leave each group below 58^5 + 43 (a remainder plus a quotient below 2^35, then a remainder plus
// a quotient of at most 43); the rare group still too large after them is carried one group at
// a time.
template <size_t G>
void carry_groups(std::array<uint64_t, G>& group) {
#pragma GCC unroll 2
  for (int round = 0; round < 2; ++round) {
    std::array<uint64_t, G> quotient;
#pragma GCC unroll 18
    for (size_t j = 0; j < G; ++j) {
      quotient[j] = group[j] / kPow58_5;
      group[j] -= quotient[j] * kPow58_5;
    }
#pragma GCC unroll 18
    for (size_t j = 0; j + 1 < G; ++j) group[j] += quotient[j + 1];
  }
  uint64_t largest = 0;
#pragma GCC unroll 18
  for (uint64_t g : group) largest = std::max(largest, g);
  if (largest < kPow58_5) [[likely]]
    return;
  for (size_t j = G - 1; j > 0; --j) {
    group[j - 1] += group[j] / kPow58_5;
    group[j] %= kPow58_5;
  }
}

// How many of the first `n` bytes at `p` equal `c`, eight at a time.
template <class Byte>
size_t leading_run(const Byte* p, size_t n, Byte c) {
  const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(c);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    const uint64_t differ = word ^ pattern;
    if (differ != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<size_t>(std::countr_zero(differ)) / 8;
      } else {
        return i + static_cast<size_t>(std::countl_zero(differ)) / 8;
      }
    }
  }
  while (i < n && p[i] == c) ++i;
  return i;
}

// The zero digits in front of the number that groups of five digits (each below 58^5) hold.
template <size_t G>
size_t leading_zero_digits(const std::array<uint64_t, G>& group) {
  size_t j = 0;
  while (j < G && group[j] == 0) ++j;
  if (j == G) return 5 * G;
  const uint64_t v = group[j];
  const size_t digits =
      1 + (v >= 58) + (v >= 58 * 58) + (v >= 58 * 58 * 58) + (v >= 58 * 58 * 58 * 58);
  return 5 * j + 5 - digits;
}

// The zero bytes in front of the number in 64-bit limbs after the first (the overflow's).
template <size_t L>
size_t leading_zero_bytes(const std::array<u128, L>& limb) {
  size_t i = 1;
  while (i < L && limb[i] == 0) ++i;
  if (i == L) return 8 * (L - 1);
  return 8 * (i - 1) + static_cast<size_t>(std::countl_zero(static_cast<uint64_t>(limb[i]))) / 8;
}

// The groups of four digits of `text` (1 to kTextMax characters), right-aligned behind zero
// digits, as 58^4-ary numbers; false when a character is outside the alphabet. Each character is
// looked up with its weight in its group, so a group is four loads and their sum.
template <size_t N>
bool digit_quads_portable(std::string_view text,
                          std::array<uint32_t, Base58Shape<N>::kQuads>& quads) {
  using S = Base58Shape<N>;
  std::array<uint8_t, S::kTextMax> chars;
  chars.fill('1');
  std::memcpy(chars.data() + S::kTextMax - text.size(), text.data(), text.size());
  uint32_t largest = 0;
#pragma GCC unroll 22
  for (size_t j = 0; j < S::kQuads; ++j) {
    const uint8_t* c = chars.data() + 4 * j;
    quads[j] = kWeighted[0][c[0]] + kWeighted[1][c[1]] + kWeighted[2][c[2]] + kWeighted[3][c[3]];
    largest = std::max(largest, quads[j]);
  }
  return largest < kBadDigit;
}

#ifdef VMR_BASE58_AVX2
// A table of 16 bytes in both 128-bit lanes of a vector, for byte shuffles.
struct alignas(32) LaneTable {
  std::array<uint8_t, 32> bytes;
  const __m256i* vector() const { return reinterpret_cast<const __m256i*>(bytes.data()); }
};
constexpr LaneTable both_lanes(std::array<uint8_t, 16> row) {
  LaneTable t{};
  for (size_t i = 0; i < 32; ++i) t.bytes[i] = row[i % 16];
  return t;
}
// The high nibbles 3 to 7 are the bits 0x01 to 0x10; every other one 0x80. The low nibble's entry
// holds the bits of the high nibbles that make no character of the alphabet with it, and 0x80.
constexpr LaneTable kClassOfHigh = both_lanes({0x80, 0x80, 0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x80,
                                               0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
constexpr LaneTable kOutsideByLow = both_lanes({0x8B, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                0x80, 0x82, 0x81, 0x95, 0x9D, 0x95, 0x95, 0x97});
// '1' is digit 0, 'A' 9, 'J' 17, 'P' 22, 'a' 33, 'm' 44: a character less the offset of its high
// nibble, less one more past a gap of the alphabet, which is a low nibble from 0xA ("J".."O")
// under the high nibble 4 or from 0xD ("m".."o") under 6.
constexpr LaneTable kOffsetOfHigh =
    both_lanes({0, 0, 0, 0x31, 0x38, 0x3A, 0x40, 0x41, 0, 0, 0, 0, 0, 0, 0, 0});
constexpr LaneTable kGapOfHigh = both_lanes({0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
constexpr LaneTable kGapByLow = both_lanes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 3});

// The text of a key (32 to 44 characters) as two vectors of 32 characters, right-aligned behind
// "1"s, built in registers from loads within the text (a vector read back from a copy in memory
// would wait for the copy's stores). The first vector's upper half takes the text's first
// `size - 32` characters, shuffled to its end by kHeadShuffle from that many places on.
constexpr auto kHeadShuffle = [] {
  std::array<uint8_t, 32> t{};
  for (size_t m = 0; m < t.size(); ++m) t[m] = m >= 16 ? static_cast<uint8_t>(m - 16) : 0x80;
  return t;
}();
constexpr auto kHeadFill = [] {
  std::array<uint8_t, 32> t{};
  for (size_t m = 0; m < t.size(); ++m) t[m] = m < 16 ? '1' : 0;
  return t;
}();

// digit_quads_portable for a key's text of 32 to 44 characters, 32 characters at a time: the digits
// by the tables above, the alphabet checked by the low nibble's table against the high nibble's,
// then two multiply-adds make pairs of digits and groups of four.
__attribute__((target("avx2"))) bool key_quads_avx2(
    std::string_view text, std::array<uint32_t, Base58Shape<32>::kQuads>& quads) {
  const auto* at = reinterpret_cast<const uint8_t*>(text.data());
  const size_t head = text.size() - 32;
  const __m128i first16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kHeadShuffle[head]));
  const __m128i fill = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kHeadFill[head]));
  const __m256i chars[2] = {
      _mm256_inserti128_si256(_mm256_set1_epi8('1'),
                              _mm_or_si128(_mm_shuffle_epi8(first16, shuffle), fill), 1),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + head)),
  };
  const __m256i class_of_high = _mm256_load_si256(kClassOfHigh.vector());
  const __m256i outside_by_low = _mm256_load_si256(kOutsideByLow.vector());
  const __m256i offset_of_high = _mm256_load_si256(kOffsetOfHigh.vector());
  const __m256i gap_of_high = _mm256_load_si256(kGapOfHigh.vector());
  const __m256i gap_by_low = _mm256_load_si256(kGapByLow.vector());
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i pair_weights = _mm256_set1_epi16(0x013A);      // a * 58 + b
  const __m256i quad_weights = _mm256_set1_epi32(0x00010D24);  // ab * 3364 + cd
  __m256i outside = _mm256_setzero_si256();
  __m256i quad[2];
  for (size_t v = 0; v < 2; ++v) {
    const __m256i c = chars[v];
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
    const __m256i low = _mm256_and_si256(c, nibble);
    outside = _mm256_or_si256(outside, _mm256_and_si256(_mm256_shuffle_epi8(outside_by_low, low),
                                                        _mm256_shuffle_epi8(class_of_high, high)));
    const __m256i past_gap =
        _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(gap_by_low, low),
                                         _mm256_shuffle_epi8(gap_of_high, high)),
                        one);
    const __m256i digit =
        _mm256_sub_epi8(_mm256_sub_epi8(c, _mm256_shuffle_epi8(offset_of_high, high)), past_gap);
    quad[v] = _mm256_madd_epi16(_mm256_maddubs_epi16(digit, pair_weights), quad_weights);
  }
  // The key's 44 digits are the last 11 of the 16 groups: the first vector's last three, then the
  // second's eight, stored straight where they go (the first store's fourth group is overwritten).
  _mm_storeu_si128(reinterpret_cast<__m128i*>(quads.data()),
                   _mm_srli_si128(_mm256_extracti128_si256(quad[0], 1), 4));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(quads.data() + 3), quad[1]);
  return _mm256_testz_si256(outside, outside) != 0;
}
#endif

// digit_quads_portable, or its vector form where the processor has one.
template <size_t N>
bool digit_quads(std::string_view text, std::array<uint32_t, Base58Shape<N>::kQuads>& quads) {
#ifdef VMR_BASE58_AVX2
  if constexpr (N == 32) {
    if (text.size() >= 32 && cpu_has_avx2()) return key_quads_avx2(text, quads);
  }
#endif
  return digit_quads_portable<N>(text, quads);
}

// Base58 is a number written in base 58, so leading zero bytes would vanish from it; the format
// keeps them by writing one "1" (the digit zero) for each, in front of the number's digits.
// `buf_len` must hold the text (Base58Shape<N>::kTextMax always does); it is written at the end.
template <size_t N>
std::string_view encode_fixed(const std::array<uint8_t, N>& bytes, char* buf, size_t buf_len) {
  using S = Base58Shape<N>;
  const auto& table = kEncodeTable<N>;
  std::array<uint64_t, S::kLimbs> limb;
#pragma GCC unroll 16
  for (size_t i = 0; i < S::kLimbs; ++i) {
    uint32_t big_endian;
    std::memcpy(&big_endian, bytes.data() + 4 * i, sizeof big_endian);
    if constexpr (std::endian::native == std::endian::little)
      big_endian = std::byteswap(big_endian);
    limb[i] = big_endian;
  }
  // Unrolled whole, the table's entries become constants and its zeros (the low limbs' place
  // values have few groups) drop out.
  std::array<uint64_t, S::kGroups> group{};
#pragma GCC unroll 2
  for (size_t first = 0; first < S::kLimbs; first += S::kLimbsPerPass) {
#pragma GCC unroll 8
    for (size_t i = first; i < first + S::kLimbsPerPass; ++i)
#pragma GCC unroll 18
      for (size_t j = 0; j < S::kGroups; ++j) group[j] += limb[i] * table[i][j];
    carry_groups(group);
  }
  // Every digit, leading zeros ("1") included: a group is two pairs and one digit.
  std::array<char, S::kDigits> digits;
#pragma GCC unroll 18
  for (size_t j = 0; j < S::kGroups; ++j) {
    const auto v = static_cast<uint32_t>(group[j]);
    const uint32_t high = v / kPairs;
    char* d = digits.data() + 5 * j;
    d[0] = kAlphabet[high / kPairs];
    std::memcpy(d + 1, kDigitPairs[high % kPairs].data(), 2);
    std::memcpy(d + 3, kDigitPairs[v % kPairs].data(), 2);
  }
  const size_t first_digit = leading_zero_digits(group);
  const size_t zeros = leading_run(bytes.data(), N, uint8_t{0});
  // A value with z leading zero bytes has at least z leading zero digits in front of its own, so
  // its text is the tail of the digits.
  const size_t length = S::kDigits - first_digit + zeros;
  char* const first = buf + buf_len - length;
  std::memcpy(first, digits.data() + S::kDigits - length, length);
  return std::string_view(first, length);
}

// Accepts exactly the canonical base58 text of N bytes. Errors: InvalidLength, InvalidCharacter,
// Overflow, InvalidEncoding (first failure in text order).
template <size_t N>
Result<void> decode_fixed(std::string_view text, std::array<uint8_t, N>& bytes) {
  using S = Base58Shape<N>;
  if (text.empty() || text.size() > S::kTextMax) return fail(Error::InvalidLength);
  // The digits in front of a bad character are fewer than the longest text's, and such a number
  // never passes 2^(8 N) (checked above): the bad character is the first failure.
  std::array<uint32_t, S::kQuads> quads;
  if (!digit_quads<N>(text, quads)) return fail(Error::InvalidCharacter);

  // The groups of eight digits, from the last; the first group of four is alone when they are
  // odd.
  std::array<uint64_t, S::kOcts> octs;
#pragma GCC unroll 11
  for (size_t i = 0; i < S::kOcts; ++i) {
    const size_t low = S::kQuads - 1 - 2 * (S::kOcts - 1 - i);
    octs[i] = low == 0 ? quads[0] : uint64_t{quads[low - 1]} * kPow58_4 + quads[low];
  }
  const auto& table = kDecodeTable<N>;
  std::array<u128, S::kWideLimbs> limb{};
#pragma GCC unroll 11
  for (size_t j = 0; j < S::kOcts; ++j) {
#pragma GCC unroll 9
    for (size_t k = 0; k < S::kWideLimbs; ++k) limb[k] += u128{octs[j]} * table[j][k];
  }
#pragma GCC unroll 9
  for (size_t k = S::kWideLimbs - 1; k > 0; --k) {
    limb[k - 1] += limb[k] >> 64;
    limb[k] = static_cast<uint64_t>(limb[k]);
  }
  if (limb[0] != 0) return fail(Error::Overflow);

#pragma GCC unroll 8
  for (size_t i = 0; i + 1 < S::kWideLimbs; ++i) {
    auto l = static_cast<uint64_t>(limb[i + 1]);
    if constexpr (std::endian::native == std::endian::little) l = std::byteswap(l);
    std::memcpy(bytes.data() + 8 * i, &l, sizeof l);
  }
  // The digits give the number; the leading "1"s say how many of the N bytes in front of it are
  // zero. Only one text stands for each value: a count of "1"s that differs from the value's own
  // leading zero bytes (e.g. "11" + the text of a key with one zero byte) is refused.
  const size_t leading_ones = leading_run(text.data(), text.size(), '1');
  if (leading_zero_bytes(limb) != leading_ones) return fail(Error::InvalidEncoding);
  return {};
}

}  // namespace

Result<Pubkey> pubkey_from_base58(std::string_view text) {
  Result<Pubkey> key{std::in_place};
  if (auto done = decode_fixed(text, key->bytes); !done) key = fail(done.error());
  return key;
}

Result<Signature> signature_from_base58(std::string_view text) {
  Result<Signature> sig{std::in_place};
  if (auto done = decode_fixed(text, sig->bytes); !done) sig = fail(done.error());
  return sig;
}

std::string_view pubkey_to_base58(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buf) {
  return encode_fixed(key.bytes, buf.data(), buf.size());
}

std::string_view signature_to_base58(const Signature& sig, char* buf, size_t buf_len) {
  return encode_fixed(sig.bytes, buf, buf_len);
}

PubkeyText pubkey_text(const Pubkey& key) {
  std::array<char, kPubkeyBase58Max> buf;
  return pubkey_text(pubkey_to_base58(key, buf));
}

PubkeyText pubkey_text(std::string_view text) {
  PubkeyText out;
  out.size = static_cast<uint8_t>(std::min(text.size(), out.chars.size()));
  std::memcpy(out.chars.data(), text.data(), out.size);
  return out;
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

#undef VMR_BASE58_AVX2
