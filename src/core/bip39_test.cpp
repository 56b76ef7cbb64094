/*
 * Checks phrases in both directions against fixed vectors, then the rules for typed text, the word
 * splitter and the index lookup. The vector test runs the whole chain, from entropy to indexes, to
 * text, back to indexes and on to the seed, so a fault in one step shows at the comparison that
 * follows it. The vector table is shared: the test with an empty passphrase picks two of its
 * phrases by position. The typed phrases are a table of texts, each with either the joined phrase
 * expected or the refusal and its message.
 */
#include "core/bip39.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::unhex;

// Returns exactly the bytes that join_mnemonic_words reports, without the unused rest of the
// buffer, so that the result compares equal to a plain phrase.
std::string joined(const Mnemonic& m) {
  std::array<char, kMnemonicTextCapacity> buf{};
  size_t len = join_mnemonic_words(m, buf);
  return std::string(buf.data(), len);
}

// The published BIP-39 English vectors for 128- and 256-bit entropy (their seeds use the
// passphrase "TREZOR").
struct Vector {
  // Entropy and seed are hexadecimal text; the entropy's length decides whether the phrase has 12
  // or 24 words.
  std::string_view entropy, phrase, trezor_seed;
};
// Adjacent string literals join into one, so each seed is a single run of 128 hex digits however
// it is split. Entries 1 and 6 are used by position in the test with an empty passphrase, so new
// entries belong at the end. The all-ones entropy shows the packing: eleven indexes are 2047
// (zoo), and the last is seven one bits followed by the checksum 0101, which is 2037 (wrong).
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
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a"
     "7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth "
     "useful legal winner thank year wave sausage worth title",
     "bc09fca1804f7e69da93c2f2028eb238c227f2e9dda30cd63699232578480a4021b146ad717fbb7e451ce9eb835f4"
     "3620bf5c514db0f8add49f5d121449d3e87"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
     "vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3"
     "992c456cdf60f5d4564b8ba3f05a69890ad"},
};

TEST(Bip39, PublishedVectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.phrase);
    auto entropy = unhex(v.entropy);
    // The overloads take spans of fixed length, so the length known only at run time has to choose
    // between two explicitly sized spans.
    Mnemonic m = entropy.size() == kMnemonicEntropyLen
                     ? mnemonic_from_entropy(std::span<const uint8_t, 16>(entropy.data(), 16))
                     : mnemonic_from_entropy(std::span<const uint8_t, 32>(entropy.data(), 32));
    // Three words for every four bytes: 16 bytes give 12 words and 32 give 24.
    EXPECT_EQ(m.count, entropy.size() * 3 / 4);
    EXPECT_EQ(joined(m), v.phrase);
    EXPECT_TRUE(mnemonic_checksum_ok(m));

    auto parsed = parse_mnemonic(v.phrase);
    ASSERT_TRUE(parsed.has_value());
    // Compares all 24 places, so for a 12-word phrase the unused ones must be zero on both sides.
    EXPECT_EQ(parsed->indexes, m.indexes);
    EXPECT_EQ(parsed->count, m.count);

    auto seed = mnemonic_to_seed(*parsed, "TREZOR");
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(hex_encode(seed->bytes), v.trezor_seed);
  }
}

TEST(Bip39, EmptyPassphraseSeedMatchesIndependentPbkdf2) {
  // hashlib.pbkdf2_hmac("sha512", phrase, b"mnemonic", 2048), computed outside this code base:
  // a 24-word phrase is the password whole, all 24 words.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {kVectors[1].phrase,
       "878386efb78845b3355bd15ea4d39ef97d179cb712b77d5c12b6be415fffeffe"
       "5f377ba02bf3f8544ab800b955e51fbff09828f682052a20faa6addbbddfb096"},
      {kVectors[6].phrase,
       "761914478ebf6fe16185749372e91549361af22b386de46322cf8b1ba7e92e80"
       "c4af05196f742be1e63aab603899842ddadf4e7248d8e43870a4b6ff9bf16324"},
  };
  for (const auto& [phrase, want] : cases) {
    SCOPED_TRACE(phrase);
    auto m = parse_mnemonic(phrase);
    ASSERT_TRUE(m.has_value());
    // With no passphrase the salt is the prefix alone, so these seeds differ from those the table
    // gives for the same phrases.
    auto seed = mnemonic_to_seed(*m, "");
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(hex_encode(seed->bytes), want);
  }
}

// Typed phrases: 12 or 24 listed words with their checksum are taken; a refusal names the rule it
// fails, checked in order (a byte-order mark, word count, then the first unknown word, then the
// checksum), and its text carries no word of the phrase.
TEST(Bip39, TypedPhrases) {
  const std::string abandon11 =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
  // 11 + 11 + 1 words, so one more word makes a phrase of 24.
  const std::string abandon23 = abandon11 + " " + abandon11 + " abandon";
  struct Case {
    std::string text;
    std::string joined;  // empty: refused
    MnemonicRefusal refusal = {};
    std::string_view says = {};
  };
  // The mistyped phrase keeps its length: substr(16) drops two words of 8 bytes each with their
  // space, leaving nine, and 2 + 9 + 1 is 12. Without that the word count would be refused first
  // and the lookup never reached. The literals after \xc2 and \xBF are kept apart because a hex
  // escape takes in all hex digits that follow, and the "ab" of "about" would become part of it. A
  // byte-order mark alone counts as one word, since it is not white space.
  const Case cases[] = {
      {abandon11 + " about", abandon11 + " about"},
      {"  " + abandon11 + "   about  ", abandon11 + " about"},  // runs of spaces
      {abandon23 + " art", abandon23 + " art"},                 // 24 words
      {abandon11 + " abandon",
       "",
       {MnemonicFault::Checksum, 12, 0},
       "Mnemonic checksum does not match: a word is wrong or out of place"},
      {abandon23 + " abandon",
       "",
       {MnemonicFault::Checksum, 24, 0},
       "Mnemonic checksum does not match: a word is wrong or out of place"},
      {abandon11 + " About",
       "",
       {MnemonicFault::UnknownWord, 12, 12},
       "Mnemonic word 12 is not in the BIP-39 English word list"},  // case-sensitive
      {abandon11 + " about about",
       "",
       {MnemonicFault::WordCount, 13, 0},
       "Mnemonic needs 12 or 24 words, not 13"},
      {abandon11, "", {MnemonicFault::WordCount, 11, 0}, "Mnemonic needs 12 or 24 words, not 11"},
      {abandon23 + " art art",
       "",
       {MnemonicFault::WordCount, 25, 0},
       "Mnemonic needs 12 or 24 words, not 25"},
      {"abandon aboutt " + abandon11.substr(16) + " about",
       "",
       {MnemonicFault::UnknownWord, 12, 2},
       "Mnemonic word 2 is not in the BIP-39 English word list"},  // mistyped
      {"absolutely" + abandon11.substr(7) + " about",
       "",
       {MnemonicFault::UnknownWord, 12, 1},
       "Mnemonic word 1 is not in the BIP-39 English word list"},  // its first 8 letters listed
      // Any white space separates words, as BIP-39's normalisation makes them spaces.
      {abandon11 + "\tabout", abandon11 + " about"},
      {abandon11 + " about\r\n", abandon11 + " about"},
      {"\t" + abandon11 + "\r\n\r\n\v\fabout\n", abandon11 + " about"},
      {abandon11 + "\u00a0about", abandon11 + " about"},  // no-break space
      {abandon11 + "\u3000about", abandon11 + " about"},  // ideographic space
      {abandon11 + "\u2003\u202f\u205f\u2028\u0085about", abandon11 + " about"},
      // A zero-width space is no white space, nor is a byte that only starts one.
      {abandon11 + "\u200babout",
       "",
       {MnemonicFault::WordCount, 11, 0},
       "Mnemonic needs 12 or 24 words, not 11"},
      {abandon11 + "\xc2" + "about",
       "",
       {MnemonicFault::WordCount, 11, 0},
       "Mnemonic needs 12 or 24 words, not 11"},
      {"", "", {MnemonicFault::WordCount, 0, 0}, "Mnemonic needs 12 or 24 words, not 0"},
      // A byte-order mark, wherever it stands and however many words there are, is named.
      {"\xEF\xBB\xBF" + abandon11 + " about",
       "",
       {MnemonicFault::ByteOrderMark, 12, 0},
       "Mnemonic holds a byte-order mark (U+FEFF)"},
      {abandon11 + " \xEF\xBB\xBF" + "about\n",
       "",
       {MnemonicFault::ByteOrderMark, 12, 0},
       "Mnemonic holds a byte-order mark (U+FEFF)"},
      {"\xEF\xBB\xBF",
       "",
       {MnemonicFault::ByteOrderMark, 1, 0},
       "Mnemonic holds a byte-order mark (U+FEFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_mnemonic(c.text);
    auto m = parse_mnemonic(c.text);
    // An empty `joined` marks a refusal. Both readers are held to the same verdict, since
    // parse_mnemonic differs only in the error it reports.
    ASSERT_EQ(read.has_value(), !c.joined.empty());
    ASSERT_EQ(m.has_value(), !c.joined.empty());
    if (read) {
      EXPECT_EQ(joined(*read), c.joined);
      EXPECT_EQ(joined(*m), c.joined);
      // The rest of the loop reads the errors, which exist only when the phrase was refused.
      continue;
    }
    EXPECT_EQ(m.error(), Error::InvalidMnemonic);
    EXPECT_EQ(read.error().fault, c.refusal.fault);
    EXPECT_EQ(read.error().words, c.refusal.words);
    // The position counts from 1 and stays 0 for faults that concern no single word.
    EXPECT_EQ(read.error().position, c.refusal.position);
    const std::string said = mnemonic_refusal_text(read.error());
    EXPECT_EQ(said, c.says);
    EXPECT_LE(said.size(), 80u);
  }
}

// The splitter counts every word and keeps as many as it is given room for.
TEST(Bip39, PhraseWordsAreSplitOnAnyWhiteSpace) {
  const std::string text = " one\u00a0two\t\tthree\u3000four\r\n";
  // One place fewer than the text has words: the fourth is counted but not stored. The views point
  // into `text`, which is why it is a named string that lives to the end of the test.
  std::array<std::string_view, 3> words{};
  EXPECT_EQ(split_phrase_words(text, words), 4u);
  EXPECT_EQ(words[0], "one");
  EXPECT_EQ(words[1], "two");
  EXPECT_EQ(words[2], "three");
  EXPECT_EQ(count_phrase_words(text), 4u);
  // Leading white space opens no word, however long it runs. The temporary string is fine here
  // because counting keeps no views into it.
  EXPECT_EQ(count_phrase_words(std::string(2000, ' ') + "last"), 1u);
  // White space alone, wide or plain, holds no words.
  EXPECT_EQ(count_phrase_words("\u2000\u200a \n"), 0u);
  EXPECT_EQ(count_phrase_words(""), 0u);
}

TEST(Bip39, WordIndex) {
  EXPECT_EQ(bip39_word_index("abandon"), 0);
  // The last of the 2048 entries, so the search must reach the very end of the list.
  EXPECT_EQ(bip39_word_index("zoo"), 2047);
  EXPECT_EQ(bip39_word_index("wrong"), 2037);
  // Capital letters sort before small ones, so the search stops at the first entry, "abandon", and
  // only the equality check turns it down. The empty word stops there too.
  EXPECT_EQ(bip39_word_index("Zoo"), std::nullopt);
  EXPECT_EQ(bip39_word_index(""), std::nullopt);
}

}  // namespace
}  // namespace vmr
