#include "core/bip39.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hex.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::unhex;

std::string joined(const Mnemonic& m) {
  std::array<char, kMnemonicTextCapacity> buf{};
  size_t len = join_mnemonic_words(m, buf);
  return std::string(buf.data(), len);
}

// The published BIP-39 English vectors for 128-bit entropy (their seeds use the passphrase
// "TREZOR").
struct Vector {
  std::string_view entropy, phrase, trezor_seed;
};
constexpr Vector kVectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf"
     "1"
     "41630c7a3c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c10"
     "6"
     "9be3a3a5bd381ee6260e8d9739fce1f607"},
    {"80808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0"
     "3"
     "58d18d69fe4f985ec81778c1b370b652a8"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b1"
     "1"
     "c61dee327651a14c34e18231052e48c069"},
    {"9e885d952ad362caeb4efe34a8e91bd2",
     "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a"
     "8"
     "595ad213d4c9c9f9aca3fb217069a41028"},
};

TEST(Bip39, PublishedVectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.phrase);
    auto entropy = unhex(v.entropy);
    Mnemonic m = mnemonic_from_entropy(std::span<const uint8_t, 16>(entropy.data(), 16));
    EXPECT_EQ(joined(m), v.phrase);
    EXPECT_TRUE(mnemonic_checksum_ok(m));

    auto parsed = parse_mnemonic(v.phrase);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->indexes, m.indexes);

    auto seed = mnemonic_to_seed(*parsed, "TREZOR");
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(hex_encode(seed->bytes), v.trezor_seed);
  }
}

TEST(Bip39, EmptyPassphraseSeedMatchesIndependentPbkdf2) {
  // hashlib.pbkdf2_hmac("sha512", phrase, b"mnemonic", 2048), computed outside this code base.
  auto m = parse_mnemonic(kVectors[1].phrase);
  ASSERT_TRUE(m.has_value());
  auto seed = mnemonic_to_seed(*m, "");
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(hex_encode(seed->bytes),
            "878386efb78845b3355bd15ea4d39ef97d179cb712b77d5c12b6be415fffeffe"
            "5f377ba02bf3f8544ab800b955e51fbff09828f682052a20faa6addbbddfb096");
}

TEST(Bip39, TypedPhrases) {
  const std::string abandon11 =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {abandon11 + " about", true},
      {"  " + abandon11 + "   about  ", true},  // runs of spaces, leading and trailing
      {abandon11 + " abandon", false},          // listed word, wrong checksum
      {abandon11 + " About", false},            // case-sensitive
      {abandon11 + " about about", false},      // 13 words
      {abandon11, false},                       // 11 words
      {abandon11 + " " + abandon11 + " abandon art", false},   // a valid 24-word phrase
      {abandon11 + " aboutt", false},                          // mistyped word
      {"absolutely" + abandon11.substr(7) + " about", false},  // a word's first 8 letters listed
      {abandon11 + "\tabout", false},                          // only spaces separate
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_mnemonic(c.text);
    EXPECT_EQ(m.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(joined(*m), abandon11 + " about");
    } else {
      EXPECT_EQ(m.error(), Error::InvalidMnemonic);
    }
  }
}

TEST(Bip39, WordIndex) {
  EXPECT_EQ(bip39_word_index("abandon"), 0);
  EXPECT_EQ(bip39_word_index("zoo"), 2047);
  EXPECT_EQ(bip39_word_index("wrong"), 2037);
  EXPECT_EQ(bip39_word_index("Zoo"), std::nullopt);
  EXPECT_EQ(bip39_word_index(""), std::nullopt);
}

}  // namespace
}  // namespace vmr
