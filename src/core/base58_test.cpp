#include "core/base58.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vmr {
namespace {

struct DecodeCase {
  std::string text;
  std::optional<Error> error;  // nullopt: accepted
};

TEST(Base58, DecodeAcceptsOnlyCanonicalThirtyTwoByteText) {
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

// The plain digit-by-digit decoder that pubkey_from_base58 must agree with: every text, every
// error, in the same order of precedence.
Result<Pubkey> reference_decode(std::string_view text) {
  static const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  if (text.empty() || text.size() > 44) return fail(Error::InvalidLength);
  std::array<uint8_t, 32> work{};  // little-endian
  for (char c : text) {
    size_t digit = alphabet.find(c);
    if (c == '\0' || digit == std::string::npos) return fail(Error::InvalidCharacter);
    uint32_t carry = static_cast<uint32_t>(digit);
    for (size_t k = 0; k < 32; ++k) {
      carry += 58u * work[k];
      work[k] = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    if (carry != 0) return fail(Error::Overflow);
  }
  Pubkey key;
  for (size_t i = 0; i < 32; ++i) key.bytes[i] = work[31 - i];
  size_t ones = 0, zeros = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  while (zeros < 32 && key.bytes[zeros] == 0) ++zeros;
  if (ones != zeros) return fail(Error::InvalidEncoding);
  return key;
}

TEST(Base58, DecodeAgreesWithTheDigitByDigitDecoder) {
  std::mt19937_64 rng(7);
  // Texts near the edges: lengths around 32 and 44, runs of "1" and "z" (overflow), and now and
  // then a character outside the alphabet before or after the point of overflow.
  const std::string pool = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const std::string bad = "0OIl+/ =\xff";
  size_t accepted = 0, overflowed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      // A real key's text, with one character changed half of the time.
      Pubkey k;
      for (auto& b : k.bytes) b = static_cast<uint8_t>(rng());
      for (size_t z = 0, n = rng() % 4; z < n; ++z) k.bytes[z] = 0;
      text = to_base58(k);
      if (rng() % 2 == 0) text[rng() % text.size()] = pool[rng() % pool.size()];
    } else {
      // Every other random text has the greatest length, where overflows happen.
      const size_t len = i % 4 == 1 ? kPubkeyBase58Max : rng() % 47;
      const size_t ones = rng() % 4 == 0 ? rng() % 34 : 0;
      for (size_t k = 0; k < len; ++k) {
        if (k < ones) {
          text += '1';
        } else if (rng() % 3 == 0) {
          text += 'z';
        } else {
          text += pool[rng() % pool.size()];
        }
      }
    }
    if (!text.empty() && rng() % 6 == 0) text[rng() % text.size()] = bad[rng() % bad.size()];
    SCOPED_TRACE(text);
    auto want = reference_decode(text);
    auto got = pubkey_from_base58(text);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      ++accepted;
      EXPECT_EQ(*got, *want);
    } else {
      overflowed += want.error() == Error::Overflow;
      EXPECT_EQ(error_name(got.error()), error_name(want.error()));
    }
  }
  // The mix must reach both the accepted texts and the overflows.
  EXPECT_GT(accepted, 500u);
  EXPECT_GT(overflowed, 500u);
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
