// Memory offers: sealing to exact texts (computed once with Node's crypto), opening and its
// refusals, and the `memory` words run_offer in process.
#include "agents/coordinator/memory_offer.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/piped_stdin.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::PipedStdin;

// The time of sealing that FixedRandom's clock gives.
constexpr int64_t kSealedAtMs = 1'700'000'000'123;

// Salt 01..10, nonce a0..ab, offer id c0..cf: the three draws of one sealing, in order, from the
// random source of seams(), whose clock stands at kSealedAtMs.
class FixedRandom {
 public:
  // Declaring the copy constructor, even as deleted, removes the implicit default one, so it is
  // asked for here. Copying is ruled out because the lambda of seams() holds a pointer to this
  // object, which must outlive the Seams and Contexts taken from it.
  FixedRandom() = default;
  FixedRandom(const FixedRandom&) = delete;
  FixedRandom& operator=(const FixedRandom&) = delete;

  // Seams copy their source, so the draws left live here rather than in the lambda.
  Seams seams() {
    return Seams{.clock = [] { return kSealedAtMs; },
                 .random =
                     [this](std::span<uint8_t> out) {
                       // A fourth draw fails here, so one FixedRandom serves one sealing. A fatal
                       // assertion leaves only the lambda, which has to return void for it to
                       // compile.
                       ASSERT_FALSE(draws_.empty());
                       // Catches a nonce of 12 bytes drawn where the salt's 16 are queued. Salt
                       // and offer id have the same length, so only the exact texts in the tests
                       // can tell those two apart.
                       ASSERT_EQ(out.size(), draws_.front().size());
                       std::copy(draws_.front().begin(), draws_.front().end(), out.begin());
                       draws_.pop_front();
                     }};
  }
  // A command's Context drawing from seams().
  Context context() {
    Context ctx = testing::command_context();
    ctx.set_seams(seams());
    return ctx;
  }

 private:
  // Counts up from `first`: 0x01 with n = 16 ends at 0x10, and 0xa0 with n = 12 ends at 0xab.
  static std::vector<uint8_t> bytes_from(uint8_t first, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
  }
  std::deque<std::vector<uint8_t>> draws_ = {bytes_from(0x01, 16), bytes_from(0xa0, 12),
                                             bytes_from(0xc0, 16)};
};

// The three draws as a record writes them: 16 bytes become 24 base64 characters with padding, 12
// bytes become 16 without, and the offer id is 32 hex digits.
constexpr std::string_view kSalt = "AQIDBAUGBwgJCgsMDQ4PEA==";
constexpr std::string_view kIv = "oKGio6Slpqeoqaqr";
constexpr std::string_view kOfferId = "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf";

// Takes the words by value so that a braced list can be passed. The default Context is a temporary
// that lives until the full expression of the call ends.
CommandResult run_offer(std::vector<std::string_view> words,
                        const Context& ctx = testing::command_context()) {
  return run_memory_command(ctx, words);
}

// Compares the sealed record field by field, then opens it with the right seed and with one whose
// last character differs. The ciphertext carries a 16-byte tag: 23 bytes of memory and the tag
// make 39 bytes, which is 52 base64 characters.
TEST(MemoryOffer, SealsToExactTextsAndOpensOnlyWithItsSeed) {
  struct Case {
    const char* name;
    std::string memory, ciphertext;
  };
  const Case cases[] = {
      {"the self-test memory", "This is a secret memory",
       "tIg9a+RDAtuM9DX7E/g5+b9M/QPrBWU1wHoQwxPYXgUzysRBujH5"},
      {"an empty memory: the tag alone", "", "tx+9Vzxx7yfJFh3xJT5IIA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<MemoryOffer> offer;
    {
      // Needed for the sealing alone: opening is given no seams and takes salt and nonce from the
      // record.
      FixedRandom fixed;
      offer = memory_encrypt("demo-phrase-x7q9", c.memory, fixed.seams());
    }
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->offer_id, kOfferId);
    EXPECT_EQ(offer->ciphertext, c.ciphertext);
    EXPECT_EQ(offer->iv, kIv);
    EXPECT_EQ(offer->salt, kSalt);
    EXPECT_EQ(offer->status, 0u);
    EXPECT_EQ(offer->created_at, kSealedAtMs);
    EXPECT_EQ(memory_decrypt("demo-phrase-x7q9", *offer), c.memory);
    // A wrong seed has to end in an error, not in garbled text.
    EXPECT_EQ(memory_decrypt("demo-phrase-x7q8", *offer), fail(Error::AuthenticationFailed));
  }
}

// Seed and text are the same both times, so the differences have to come from the draws. The times
// of sealing are not compared, as both may fall in the same millisecond.
TEST(MemoryOffer, EachSealingIsFresh) {
  auto a = memory_encrypt("seed", "same text", Seams{});
  auto b = memory_encrypt("seed", "same text", Seams{});
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->salt, b->salt);
  EXPECT_NE(a->iv, b->iv);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  EXPECT_NE(a->offer_id, b->offer_id);
  EXPECT_EQ(a->offer_id.size(), 32u);
  EXPECT_EQ(hex_encode(hex_decode(a->offer_id).value()), a->offer_id);  // lower-case hex
}

TEST(MemoryOffer, OpeningRefusesDamagedRecords) {
  // The empty memory sealed with the known draws. Status and time keep their defaults, since
  // opening does not depend on the time of sealing.
  const MemoryOffer good{.offer_id = std::string(kOfferId),
                         .ciphertext = "tx+9Vzxx7yfJFh3xJT5IIA==",
                         .iv = std::string(kIv),
                         .salt = std::string(kSalt)};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*damage)(MemoryOffer&);
    Error error;
  };
  // Twenty characters of A decode to 15 bytes, one short of the tag, and the short nonce text to 9
  // bytes instead of 12. Turning the first t into u keeps the base64 valid and changes the first
  // tag byte from b7 to bb, so only the tag check can notice.
  const Case cases[] = {
      {"a ciphertext that is no base64", [](MemoryOffer& o) { o.ciphertext = "tx+9!"; },
       Error::InvalidBase64},
      {"a salt that is no base64", [](MemoryOffer& o) { o.salt = "AQID*"; }, Error::InvalidBase64},
      {"15 bytes: no room for the tag",
       [](MemoryOffer& o) { o.ciphertext = "AAAAAAAAAAAAAAAAAAAA"; }, Error::InvalidCiphertext},
      {"a nonce of 9 bytes", [](MemoryOffer& o) { o.iv = "oKGio6Slpqeo"; }, Error::InvalidLength},
      {"a changed tag byte", [](MemoryOffer& o) { o.ciphertext[0] = 'u'; },
       Error::AuthenticationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row damages its own copy, so one damage cannot reach the next row.
    MemoryOffer offer = good;
    c.damage(offer);
    EXPECT_EQ(memory_decrypt("demo-phrase-x7q9", offer), fail(c.error));
  }
  // The untouched record opens, which ties the refusals above to their damage. An empty text is a
  // success here, not a missing value.
  EXPECT_EQ(memory_decrypt("demo-phrase-x7q9", good), "");
}

// The head shown is the first 32 characters of the base64 text. The 5 bytes of "piped" and the tag
// make 21 bytes, or 28 characters, so that row shows its ciphertext whole.
TEST(MemoryCommand, OfferPrintsTheSealedRecord) {
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    std::string input;  // standard input
    std::string ciphertext_head;
  };
  const Case cases[] = {
      {"the seed as a word",
       {"offer", "This is a secret memory", "1500", "demo-phrase-x7q9"},
       "",
       "tIg9a+RDAtuM9DX7E/g5+b9M/QPrBWU1"},
      // Computed with the seed "stdin seed phrase" over "piped".
      {"the seed from standard input",
       {"offer", "piped", "7", "-"},
       "stdin seed phrase\n",
       "RaRE4osZZtvV1ks1Zg4tu4ObFNSb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be in place before the command runs, because a seed of - is read during the run. The
    // line break that ends the input is not part of the seed.
    PipedStdin in(c.input);
    FixedRandom fixed;
    CapturedStderr err;
    ASSERT_TRUE(run_offer(c.words, fixed.context()));
    EXPECT_EQ(err.text,
              "✓ Memory offered:\n"
              "  Offer ID: c0c1c2c3c4c5c6c7c8c9cacbcccdcecf\n"
              "  Price: " +
                  std::string(c.words[2]) +
                  " lamports\n"
                  "  Ciphertext (first 32 bytes): " +
                  c.ciphertext_head +
                  "\n"
                  "  [Plaintext never exposed in offer]\n");
  }
}

// Checks both the result and the exact standard error. A price that does not parse adds no text of
// its own, while a wrong number of words prints the usage text.
TEST(MemoryCommand, RefusalsAndTheEmptyTable) {
  const std::string offer_usage =
      "Usage: vmr memory offer <memory> <price> <seed>\n"
      "  A seed of - is read from standard input.\n";
  struct Case {
    std::vector<std::string_view> words;
    std::string input;
    CommandResult result;
    std::string text;
  };
  // A result of {} is success. The 1100 characters exceed the limit of 1023, and the buy row with
  // a piped seed gets as far as the lookup, so its error concerns the offer.
  const Case cases[] = {
      {{"list"}, "", {}, "✓ Encrypted memories (0 total):\n"},
      {{"offer", "memory", "12"}, "", fail(Error::InvalidArgs), offer_usage},
      {{"offer", "memory", "12x", "seed"}, "", fail(Error::InvalidCharacter), ""},
      {{"offer", "memory", "-1", "seed"}, "", fail(Error::Overflow), ""},
      {{"offer", "memory", "12", "-"},
       "",
       fail(Error::InvalidArgs),
       "Error: no seed on standard input\n"},
      {{"offer", "memory", "12", "-"},
       std::string(1100, 's'),
       fail(Error::InvalidArgs),
       "Error: the seed on standard input is longer than 1023 bytes\n"},
      {{"buy", "c0c1"},
       "",
       fail(Error::InvalidArgs),
       "Usage: vmr memory buy <offer_id> <seed>\n"
       "  A seed of - is read from standard input.\n"},
      {{"buy", "c0c1c2c3", "-"},
       "seed\n",
       fail(Error::OfferNotFound),
       "Offer not found: c0c1c2c3\n"},
      {{"sell"}, "", fail(Error::UnknownCommand), "Unknown memory command: sell\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    PipedStdin in(c.input);
    CapturedStderr err;
    EXPECT_EQ(run_offer(c.words), c.result);
    EXPECT_EQ(err.text, c.text);
  }
}

TEST(MemoryCommand, SelfTestAndUsage) {
  {
    // Three draws are all the self-test gets, so its checks have to share a single sealing.
    FixedRandom fixed;
    CapturedStderr err;
    ASSERT_TRUE(run_offer({"test"}, fixed.context()));
    EXPECT_EQ(err.text,
              "Running memory encryption tests...\n"
              "✓ Test 1: Encryption successful\n"
              "  ID: c0c1c2c3c4c5c6c7c8c9cacbcccdcecf\n"
              "  Ciphertext length: 52\n"
              "✓ Test 2: Decryption successful (plaintext matches)\n"
              "✓ Test 3: Decryption with wrong seed correctly failed\n"
              "✓ Test 4: Plaintext not exposed in encrypted structure\n"
              "\n✓ All encryption tests passed\n");
  }
  // The block above has ended by now, so its capture is closed before this one begins.
  CapturedStderr err;
  // No words at all is a request for the usage text and succeeds. The expected text is the head,
  // the four rows and the tail of the memory table joined.
  ASSERT_TRUE(run_offer({}));
  EXPECT_EQ(err.text,
            "vmr memory — agent memory marketplace (agent-to-agent trading via mirelta registry)\n"
            "\n"
            "Usage:\n"
            "  vmr memory list                              List encrypted memories\n"
            "  vmr memory offer <memory> <price> <seed>    Post memory to marketplace\n"
            "  vmr memory buy <offer_id> <seed>            Purchase and decrypt memory\n"
            "  vmr memory test                              Run encryption tests\n"
            "\n"
            "A seed of - is read from standard input (one line), which keeps it off the command "
            "line.\n");
}

}  // namespace
}  // namespace vmr
