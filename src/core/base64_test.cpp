// Base64 decoding against the plain character-by-character decoder it replaced: every text,
// padded or not, valid or not, short or decoded 32 characters at a time, must give the same bytes
// or the same refusal.
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/vector_units.hpp"

namespace vmr {
namespace {

Result<std::vector<uint8_t>> reference_base64_decode(std::string_view text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return fail(Error::InvalidBase64);
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      size_t d = 0;
      if (!(c == '=' && last && k >= 4 - pad)) {
        d = alphabet.find(c);
        if (c == '\0' || d == std::string::npos) return fail(Error::InvalidBase64);
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out.push_back(uint8_t(v >> 16));
    if (!last || pad < 2) out.push_back(uint8_t(v >> 8));
    if (!last || pad < 1) out.push_back(uint8_t(v));
  }
  return out;
}

// RFC 4648 section 10, both ways, and the two characters beyond the letters and digits.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, text] : cases) {
    SCOPED_TRACE(text);
    const std::vector<uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
}

// The decoder run with the processor's vector units where it has them, and without.
using Base64Decoding = testing::VectorUnitsOnAndOff;
INSTANTIATE_TEST_SUITE_P(Forms, Base64Decoding, ::testing::Values(false, true),
                         testing::vector_units_case_name);

TEST_P(Base64Decoding, DecodeAgreesWithTheCharacterByCharacterDecoder) {
  std::mt19937_64 rng(5);
  const std::string damage = "=!-_ \n\xc3\0A";
  size_t accepted = 0, refused = 0;
  for (int i = 0; i < 20000; ++i) {
    // Short texts, and every fourth one long enough for the decoding of 32 characters at a time.
    std::vector<uint8_t> bytes(i % 4 == 0 ? rng() % 400 : rng() % 40);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::string text = base64_encode(bytes);
    switch (rng() % 4) {
      case 0:  // one character replaced, anywhere
        if (!text.empty()) text[rng() % text.size()] = damage[rng() % damage.size()];
        break;
      case 1:  // bits below the last byte set (accepted: they are ignored)
        if (!text.empty() && text.back() == '=') text[text.find('=') - 1] = 'B';
        break;
      case 2:  // a length that is not a multiple of four
        if (!text.empty()) text.pop_back();
        break;
      default:
        break;
    }
    SCOPED_TRACE(text);
    auto want = reference_base64_decode(text);
    auto got = base64_decode(text);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      ++accepted;
      EXPECT_EQ(*got, *want);
      EXPECT_EQ(base64_decoded_size(text), want->size());
    } else {
      ++refused;
      EXPECT_EQ(got.error(), Error::InvalidBase64);
    }
  }
  EXPECT_GT(accepted, 5000u);
  EXPECT_GT(refused, 5000u);
}

// Every byte value at every place of a text long enough to be decoded 32 characters at a time,
// the rest of it valid: the same refusal, or the same bytes, as the plain decoder.
TEST_P(Base64Decoding, EveryByteAtEveryPlaceOfALongText) {
  std::vector<uint8_t> bytes(90);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 97 + 13);
  const std::string base = base64_encode(bytes);
  ASSERT_EQ(base.size(), 120u);
  size_t accepted = 0;
  for (size_t at = 0; at < base.size(); ++at) {
    for (int c = 0; c < 256; ++c) {
      std::string text = base;
      text[at] = static_cast<char>(c);
      auto want = reference_base64_decode(text);
      auto got = base64_decode(text);
      ASSERT_EQ(got.has_value(), want.has_value()) << "at " << at << " byte " << c;
      if (want) {
        ++accepted;
        ASSERT_EQ(*got, *want) << "at " << at << " byte " << c;
      }
    }
  }
  // Each place takes the 64 characters of the alphabet (the last two also "=" in some forms).
  EXPECT_GE(accepted, base.size() * 64);
}

TEST(Base64, DecodeIntoChecksTheDestinationSize) {
  const std::string text = "Zm9vYg==";  // "foob"
  EXPECT_EQ(base64_decoded_size(text), 4u);
  EXPECT_EQ(base64_decoded_size("Zm9"), fail(Error::InvalidBase64));
  std::vector<uint8_t> out(4);
  ASSERT_TRUE(base64_decode_into(text, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{'f', 'o', 'o', 'b'}));
  for (size_t size : {0, 3, 5}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> wrong(size);
    EXPECT_EQ(base64_decode_into(text, wrong), fail(Error::InvalidArgument));
  }
}

}  // namespace
}  // namespace vmr
