#include "core/base58.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "support/vector_units.hpp"

namespace vmr {
namespace {

struct DecodeCase {
  std::string text;
  std::optional<Error> error;  // nullopt: accepted
};

// The decoders run with the processor's vector units where it has them, and without.
using Base58Decoding = testing::VectorUnitsOnAndOff;
INSTANTIATE_TEST_SUITE_P(Forms, Base58Decoding, ::testing::Values(false, true),
                         testing::vector_units_case_name);

TEST_P(Base58Decoding, DecodeAcceptsOnlyCanonicalThirtyTwoByteText) {
  const std::string ones32(32, '1');
  const std::string max_key(44, 'z');  // far above 2^256
  const std::string wsol = "So11111111111111111111111111111111111111112";
  const DecodeCase cases[] = {
      {"", Error::InvalidLength},
      {std::string(45, '1'), Error::InvalidLength},
      {std::string(45, '0'), Error::InvalidLength},  // length is judged before the characters
      {ones32, std::nullopt},
      {std::string(31, '1'), Error::InvalidEncoding},
      {std::string(33, '1'), Error::InvalidEncoding},
      {"2", Error::InvalidEncoding},
      {"1" + wsol, Error::InvalidEncoding},  // one "1" too many in front of a non-zero first byte
      {max_key, Error::Overflow},
      {"So1111111111111111111111111111111111111111O", Error::InvalidCharacter},
      {"0", Error::InvalidCharacter},
      {"I", Error::InvalidCharacter},
      {"l", Error::InvalidCharacter},
      {"So11 11", Error::InvalidCharacter},
      {"+1", Error::InvalidCharacter},
      {"\xc3\xa9", Error::InvalidCharacter},
      {"0zzzz", Error::InvalidCharacter},  // the first failure in text order wins
      {wsol, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = pubkey_from_base58(c.text);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(error_name(r.error()), error_name(*c.error));
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

TEST(Base58, KnownSolanaAddressesDecodeToTheirBytes) {
  struct Known {
    std::string text;
    std::array<uint8_t, 32> bytes;
  };
  const Known known[] = {
      {"11111111111111111111111111111111", {}},
      {"So11111111111111111111111111111111111111112",
       {6,   155, 136, 87,  254, 171, 129, 132, 251, 104, 127, 99, 70, 24, 192, 53,
        218, 196, 57,  220, 26,  235, 59,  85,  152, 160, 240, 0,  0,  0,  0,   1}},
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA",
       {6,  221, 246, 225, 215, 101, 161, 147, 217, 203, 225, 70,  206, 235, 121, 172,
        28, 180, 133, 237, 95,  91,  55,  145, 58,  140, 245, 133, 126, 255, 0,   169}},
  };
  for (const auto& k : known) {
    SCOPED_TRACE(k.text);
    auto key = pubkey_from_base58(k.text);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->bytes, k.bytes);
    EXPECT_EQ(to_base58(*key), k.text);
  }
}

TEST(Base58, EncodeWidthsAndLeadingZeros) {
  Pubkey ff;
  ff.bytes.fill(0xFF);
  EXPECT_EQ(to_base58(ff).size(), 44u);

  Pubkey one_zero;
  one_zero.bytes.fill(0x11);
  one_zero.bytes[0] = 0;
  std::string t = to_base58(one_zero);
  EXPECT_EQ(t[0], '1');
  EXPECT_NE(t[1], '1');

  EXPECT_EQ(to_base58(Pubkey{}), std::string(32, '1'));
  EXPECT_TRUE(is_zero_pubkey(Pubkey{}));
  EXPECT_FALSE(is_zero_pubkey(one_zero));

  Signature sig;
  EXPECT_EQ(to_base58(sig), std::string(64, '1'));
  sig.bytes.fill(0xAB);
  sig.bytes[0] = 0;
  sig.bytes[1] = 0;
  std::string s = to_base58(sig);
  EXPECT_EQ(s.substr(0, 2), "11");
  EXPECT_NE(s[2], '1');
  Signature max_sig;
  max_sig.bytes.fill(0xFF);
  EXPECT_LE(to_base58(max_sig).size(), kSignatureBase58Max);
}

TEST(Base58, PrefixIsTheHeadOfTheKeysText) {
  Pubkey ff;
  ff.bytes.fill(0xFF);
  const std::string whole = to_base58(ff);
  std::array<char, kPubkeyBase58Max> buf;
  EXPECT_EQ(pubkey_prefix(ff, buf, 12), whole.substr(0, 12));
  EXPECT_EQ(pubkey_prefix(Pubkey{}, buf, 4), "1111");
  EXPECT_EQ(pubkey_prefix(ff, buf, 64), whole);  // a longer prefix is the whole text
}

TEST(Base58, RandomKeysSurviveARoundTrip) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 2000; ++i) {
    Pubkey k;
    for (auto& b : k.bytes) b = static_cast<uint8_t>(rng());
    // Vary the number of leading zero bytes too.
    for (int z = 0; z < i % 5; ++z) k.bytes[z] = 0;
    std::string text = to_base58(k);
    auto back = pubkey_from_base58(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_TRUE(pubkey_equal(*back, k));
  }
}

// The key and signature encoders work on 32-bit limbs; base58_encode divides byte by byte. Both
// must give the same text, and the decoder must read the key's text back, for every count of
// leading zero bytes and at the extremes (all zero, all 0xFF).
TEST(Base58, LimbEncoderAgreesWithTheByteWiseEncoderAndTheDecoder) {
  std::mt19937_64 rng(11);
  std::vector<Pubkey> keys;
  Pubkey all_ff;
  all_ff.bytes.fill(0xFF);
  keys.push_back(Pubkey{});
  keys.push_back(all_ff);
  for (int i = 0; i < 5000; ++i) {
    Pubkey k;
    for (auto& b : k.bytes) b = static_cast<uint8_t>(rng());
    for (int z = 0; z < i % 34 && z < 32; ++z) k.bytes[z] = 0;
    // Runs of 0xFF and of small bytes reach the carries between limbs.
    if (i % 7 == 0) std::fill(k.bytes.begin() + 8 + i % 16, k.bytes.end(), uint8_t{0xFF});
    if (i % 11 == 0) k.bytes[rng() % 32] = 1;
    keys.push_back(k);
  }
  for (const Pubkey& k : keys) {
    const std::string text = to_base58(k);
    SCOPED_TRACE(text);
    ASSERT_EQ(text, base58_encode(k.bytes));
    auto back = pubkey_from_base58(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, k);
  }
  for (int i = 0; i < 2000; ++i) {
    Signature sig;
    for (auto& b : sig.bytes) b = static_cast<uint8_t>(rng());
    for (int z = 0; z < i % 66 && z < 64; ++z) sig.bytes[z] = 0;
    if (i == 1) sig.bytes.fill(0xFF);
    ASSERT_EQ(to_base58(sig), base58_encode(sig.bytes));
  }
}

const std::string kReferenceAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The plain digit-by-digit decoder that the table decoders must agree with: every text, every
// error, in the same order of precedence. `max_text` is the longest text of N bytes.
template <size_t N>
Result<std::array<uint8_t, N>> reference_decode(std::string_view text, size_t max_text) {
  if (text.empty() || text.size() > max_text) return fail(Error::InvalidLength);
  std::array<uint8_t, N> work{};  // little-endian
  for (char c : text) {
    size_t digit = kReferenceAlphabet.find(c);
    if (c == '\0' || digit == std::string::npos) return fail(Error::InvalidCharacter);
    uint32_t carry = static_cast<uint32_t>(digit);
    for (size_t k = 0; k < N; ++k) {
      carry += 58u * work[k];
      work[k] = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    if (carry != 0) return fail(Error::Overflow);
  }
  std::array<uint8_t, N> bytes;
  for (size_t i = 0; i < N; ++i) bytes[i] = work[N - 1 - i];
  size_t ones = 0, zeros = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  while (zeros < N && bytes[zeros] == 0) ++zeros;
  if (ones != zeros) return fail(Error::InvalidEncoding);
  return bytes;
}

Result<Pubkey> reference_decode(std::string_view text) {
  auto bytes = reference_decode<32>(text, kPubkeyBase58Max);
  if (!bytes) return fail(bytes.error());
  return Pubkey{*bytes};
}

// The plain encoder: the number divided by 58 byte by byte, one digit per pass, a "1" for each
// leading zero byte.
std::string reference_encode(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> number(bytes.begin(), bytes.end());
  std::string reversed;
  for (size_t start = 0;;) {
    while (start < number.size() && number[start] == 0) ++start;
    if (start == number.size()) break;
    uint32_t rem = 0;
    for (size_t i = start; i < number.size(); ++i) {
      const uint32_t cur = rem * 256 + number[i];
      number[i] = static_cast<uint8_t>(cur / 58);
      rem = cur % 58;
    }
    reversed += kReferenceAlphabet[rem];
  }
  size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  return std::string(zeros, '1') + std::string(reversed.rbegin(), reversed.rend());
}

// The N-byte values that reach every edge of the tables: all zero and all 0xFF, every count of
// leading zero bytes, 58^k - 1, 58^k and 58^k + 1 for every k that fits (where the text gains a
// digit and a group of five digits fills or starts), 2^m - 1 and 2^m (where a limb fills),
// runs of 0xFF and of small bytes (long carries), and random values.
template <size_t N>
std::vector<std::array<uint8_t, N>> edge_values(uint64_t seed, size_t random_count) {
  std::vector<std::array<uint8_t, N>> values;
  std::array<uint8_t, N> v{};
  values.push_back(v);
  v.fill(0xFF);
  values.push_back(v);
  // Big-endian arithmetic on the bytes: multiply by 58, add or subtract one (false on overflow).
  const auto times_58 = [](std::array<uint8_t, N>& x) {
    uint32_t carry = 0;
    for (size_t i = N; i-- > 0;) {
      carry += 58u * x[i];
      x[i] = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    return carry == 0;
  };
  const auto plus = [](std::array<uint8_t, N> x, int delta) {
    for (size_t i = N; i-- > 0;) {
      const int sum = x[i] + delta;
      x[i] = static_cast<uint8_t>(sum);
      if (sum >= 0 && sum <= 0xFF) break;
    }
    return x;
  };
  std::array<uint8_t, N> power{};
  power[N - 1] = 1;
  do {
    values.push_back(plus(power, -1));
    values.push_back(power);
    values.push_back(plus(power, 1));
  } while (times_58(power));
  for (size_t bit = 1; bit < 8 * N; ++bit) {
    std::array<uint8_t, N> two{};
    two[N - 1 - bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
    values.push_back(two);
    values.push_back(plus(two, -1));
  }
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i < random_count; ++i) {
    std::array<uint8_t, N> r;
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    for (size_t z = 0; z < i % (N + 2) && z < N; ++z) r[z] = 0;
    if (i % 7 == 0) std::fill(r.begin() + 8 + i % 16, r.end(), uint8_t{0xFF});
    if (i % 11 == 0) std::fill(r.begin() + 4 + i % 20, r.end(), uint8_t{0x00});
    values.push_back(r);
  }
  return values;
}

// Every edge value of N bytes (the generated table) against the plain encoder: its text by
// `encode` (into a buffer of the longest text) and the value `decode` reads back from that text.
// Gives how many values were checked.
template <size_t N, class Value, class Encode, class Decode>
size_t expect_the_plain_encoders_texts(uint64_t seed, size_t random_count, size_t max_text,
                                       Encode encode, Decode decode) {
  size_t checked = 0;
  for (const auto& bytes : edge_values<N>(seed, random_count)) {
    const Value value{bytes};
    const std::string want = reference_encode(bytes);
    SCOPED_TRACE(want);
    EXPECT_LE(want.size(), max_text);
    std::vector<char> buf(max_text);
    EXPECT_EQ(encode(value, buf.data(), buf.size()), want);
    auto back = decode(want);
    EXPECT_TRUE(back.has_value());
    if (!back || ::testing::Test::HasFailure()) break;
    EXPECT_EQ(back->bytes, value.bytes);
    ++checked;
  }
  return checked;
}

TEST_P(Base58Decoding, TableConversionsAgreeWithThePlainEncoderBothWays) {
  const auto encode_key = [](const Pubkey& key, char*, size_t) {
    std::array<char, kPubkeyBase58Max> text;
    return std::string(pubkey_to_base58(key, text));
  };
  const size_t keys = expect_the_plain_encoders_texts<32, Pubkey>(101, 5000, kPubkeyBase58Max,
                                                                  encode_key, pubkey_from_base58);
  const size_t signatures = expect_the_plain_encoders_texts<64, Signature>(
      202, 3000, kSignatureBase58Max, signature_to_base58, signature_from_base58);
  // Every power of 58 below 2^256 and 2^512 was reached.
  EXPECT_GT(keys, 5000u + 3 * 43);
  EXPECT_GT(signatures, 3000u + 3 * 87);
}

// The text is written at the end of the buffer, whatever its size, and the view points there.
TEST(Base58, TextEndsTheBuffer) {
  Signature sig;
  sig.bytes.fill(0x5A);
  std::array<char, 100> buf;
  buf.fill('#');
  const std::string_view text = signature_to_base58(sig, buf.data(), buf.size());
  EXPECT_EQ(text.data() + text.size(), buf.data() + buf.size());
  EXPECT_EQ(text, reference_encode(sig.bytes));
  EXPECT_EQ(buf[buf.size() - text.size() - 1], '#');
}

// What a table decoder makes of texts near the edges of N-byte values, against the plain decoder:
// real values' texts, half of them with one character changed or one "1" too many in front, and
// random texts (every other one of the longest length, where overflows happen) with runs of "1"
// and "z"; now and then a character outside the alphabet before or after the point of overflow.
struct DecodeMix {
  size_t accepted = 0, overflowed = 0, refused = 0;
};
template <size_t N, class Decode>
DecodeMix decode_like_the_plain_decoder(uint64_t seed, size_t max_text, Decode decode) {
  std::mt19937_64 rng(seed);
  const std::string bad = "0OIl+/ =\xff";
  DecodeMix mix;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      std::array<uint8_t, N> value;
      for (auto& b : value) b = static_cast<uint8_t>(rng());
      for (size_t z = 0, n = rng() % 4; z < n; ++z) value[z] = 0;
      text = reference_encode(value);
      if (rng() % 2 == 0) text[rng() % text.size()] = kReferenceAlphabet[rng() % 58];
      if (rng() % 8 == 0) text.insert(0, "1");
    } else {
      const size_t len = i % 4 == 1 ? max_text : rng() % (max_text + 3);
      const size_t ones = rng() % 4 == 0 ? rng() % (N + 2) : 0;
      for (size_t k = 0; k < len; ++k) {
        if (k < ones) {
          text += '1';
        } else if (rng() % 3 == 0) {
          text += 'z';
        } else {
          text += kReferenceAlphabet[rng() % 58];
        }
      }
    }
    if (!text.empty() && rng() % 6 == 0) text[rng() % text.size()] = bad[rng() % bad.size()];
    SCOPED_TRACE(text);
    auto want = reference_decode<N>(text, max_text);
    auto got = decode(text);
    EXPECT_EQ(got.has_value(), want.has_value());
    if (got.has_value() != want.has_value()) return mix;
    if (want) {
      ++mix.accepted;
      EXPECT_EQ(got->bytes, *want);
    } else {
      (want.error() == Error::Overflow ? mix.overflowed : mix.refused) += 1;
      EXPECT_EQ(error_name(got.error()), error_name(want.error()));
    }
  }
  return mix;
}

TEST_P(Base58Decoding, KeyDecodeAgreesWithTheDigitByDigitDecoder) {
  const DecodeMix mix = decode_like_the_plain_decoder<32>(7, kPubkeyBase58Max, pubkey_from_base58);
  // The mix must reach the accepted texts, the overflows and the other refusals.
  EXPECT_GT(mix.accepted, 500u);
  EXPECT_GT(mix.overflowed, 500u);
  EXPECT_GT(mix.refused, 500u);
}

TEST_P(Base58Decoding, SignatureDecodeAgreesWithTheDigitByDigitDecoder) {
  const DecodeMix mix =
      decode_like_the_plain_decoder<64>(8, kSignatureBase58Max, signature_from_base58);
  EXPECT_GT(mix.accepted, 500u);
  EXPECT_GT(mix.overflowed, 500u);
  EXPECT_GT(mix.refused, 500u);
}

// Every byte value at every place of key texts of the lengths a key's text has (32 to 44
// characters; the vector form builds each length its own way), the rest of the text valid: the
// same key or the same refusal as the plain decoder.
TEST_P(Base58Decoding, EveryByteAtEveryPlaceOfAKeysText) {
  std::mt19937_64 rng(9);
  size_t accepted = 0;
  std::set<std::string> refusals;
  for (size_t length = 32; length <= kPubkeyBase58Max; ++length) {
    std::string base;
    for (size_t k = 0; k < length; ++k) base += kReferenceAlphabet[1 + rng() % 57];
    // Every byte where the vector form's tables could go wrong; elsewhere a sample.
    const bool every_byte = length == 32 || length == 37 || length == 43 || length == 44;
    for (size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        if (!every_byte && static_cast<size_t>(c) % 17 != at % 17 && c != '1' && c != 'z') continue;
        std::string text = base;
        text[at] = static_cast<char>(c);
        auto want = reference_decode(text);
        auto got = pubkey_from_base58(text);
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (want) {
          ++accepted;
          ASSERT_EQ(*got, *want) << text;
        } else {
          ASSERT_EQ(error_name(got.error()), error_name(want.error())) << text;
          refusals.insert(std::string(error_name(want.error())));
        }
      }
    }
  }
  // Keys of every length read, and every refusal but a length's was met.
  EXPECT_GT(accepted, 2000u);
  EXPECT_EQ(refusals, (std::set<std::string>{"InvalidCharacter", "InvalidEncoding", "Overflow"}));
}

TEST(Base58, ArbitraryLengthEncoding) {
  EXPECT_EQ(base58_encode({}), "");
  const uint8_t zeros[3] = {0, 0, 0};
  EXPECT_EQ(base58_encode(zeros), "111");
  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(base58_encode(hello), "Cn8eVZg");
  Pubkey k = *pubkey_from_base58("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  EXPECT_EQ(base58_encode(k.bytes), "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
}

}  // namespace
}  // namespace vmr
