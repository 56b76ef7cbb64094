// `vmr memory`: seal a memory for sale, open one, and the encryption self-test. The offer table
// lives only for one command: nothing is stored or sent.
#include <span>
#include <string>
#include <string_view>

#include "agents/coordinator/commands.hpp"
#include "agents/coordinator/memory_offer.hpp"
#include "core/console.hpp"
#include "core/crypto.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// memory_test expects to get exactly this text back after sealing and opening it.
constexpr std::string_view kSelfTestMemory = "This is a secret memory";
constexpr std::string_view kSelfTestSeed = "demo-phrase-x7q9";
// Only has to differ from kSelfTestSeed, so that it derives another key.
constexpr std::string_view kSelfTestWrongSeed = "bogus-vtx4";

// The longest seed read from standard input, in bytes.
constexpr size_t kMaxSeedLine = 1024;

// The seed a command was given: the word itself, or for "-" one line of standard input, which
// keeps the seed off the command line (where process listings show it). A seed read in lives in
// this holder and is wiped with it.
class SeedWord {
 public:
  // The view returned points either into the caller's word or, for "-", into this object's buffer.
  // The holder must therefore outlive each use of the seed, which is why callers declare it before
  // the result.
  Result<std::string_view> read(std::string_view word) {
    if (word != "-") return word;
    LineEnd ended = LineEnd::EndOfInput;
    auto line = read_stdin_line(
        std::span<char>(reinterpret_cast<char*>(buffer_.bytes.data()), buffer_.bytes.size()),
        &ended);
    // Tested before the missing line, so that an overlong seed is reported as too long and not as
    // absent. The limit named in the message is 1024 - 1 = 1023 bytes.
    if (ended == LineEnd::Full) {
      eprint("Error: the seed on standard input is longer than {} bytes\n", kMaxSeedLine - 1);
      return fail(Error::InvalidArgs);
    }
    if (!line) {
      stderr_write("Error: no seed on standard input\n");
      return fail(Error::InvalidArgs);
    }
    return *line;
  }

 private:
  SecretBytes<kMaxSeedLine> buffer_;
};

}  // namespace

CommandResult memory_list(const Context&, Args) {
  const MemoryOffers offers;
  eprint("✓ Encrypted memories ({} total):\n", offers.size());
  return {};
}

CommandResult memory_offer(const Context& ctx, Args words) {
  if (words.size() < 3) {
    stderr_write(
        "Usage: vmr memory offer <memory> <price> <seed>\n"
        "  A seed of - is read from standard input.\n");
    return fail(Error::InvalidArgs);
  }
  // Checked before the seed is read, so a bad price fails without waiting for standard input or
  // paying for the key derivation.
  auto price = parse_decimal<uint64_t>(words[1]);
  if (!price) return fail(price.error());
  SeedWord seed_word;
  auto seed = seed_word.read(words[2]);
  if (!seed) return fail(seed.error());
  auto offer = memory_encrypt(*seed, words[0], ctx.seams());
  if (!offer) return fail(offer.error());
  MemoryOffers offers;
  // The map is new and empty, so the insertion always takes place and the iterator refers to this
  // offer. The reference stays valid as long as the map does, which covers the printing below.
  const MemoryOffer& made = offers.emplace(offer->offer_id, *offer).first->second;
  memory_print_offered();
  memory_print_offer_id(made.offer_id);
  memory_print_price(*price);
  // The cut is clamped to the text's length, so a short ciphertext is shown whole: an empty memory
  // seals to its 16-byte tag alone, which is 24 base64 characters.
  eprint("  Ciphertext (first 32 bytes): {}\n  [Plaintext never exposed in offer]\n",
         std::string_view(made.ciphertext).substr(0, 32));
  return {};
}

CommandResult memory_buy(const Context&, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Usage: vmr memory buy <offer_id> <seed>\n"
        "  A seed of - is read from standard input.\n");
    return fail(Error::InvalidArgs);
  }
  const MemoryOffers offers;
  // Looked up before the seed is read, so an unknown id fails without touching standard input. The
  // map's transparent comparison lets the typed word serve as the key without building a string.
  auto found = offers.find(words[0]);
  if (found == offers.end()) {
    eprint("Offer not found: {}\n", shown_word(words[0]));
    return fail(Error::OfferNotFound);
  }
  SeedWord seed_word;
  auto seed = seed_word.read(words[1]);
  if (!seed) return fail(seed.error());
  // A wrong seed ends here with an error, before any content is printed.
  auto plaintext = memory_decrypt(*seed, found->second);
  if (!plaintext) return fail(plaintext.error());
  eprint("✓ Memory purchased and decrypted:\n  Content: {}\n  [Successfully integrated]\n",
         *plaintext);
  return {};
}

CommandResult memory_test(const Context& ctx, Args) {
  stderr_write("Running memory encryption tests...\n");
  // One sealed offer serves all the tests below, so a failure here ends the run. Its salt, nonce
  // and id are drawn from the Context's random source, so the printed id normally changes from run
  // to run.
  auto offer = memory_encrypt(kSelfTestSeed, kSelfTestMemory, ctx.seams());
  if (!offer) return fail(offer.error());
  // The length is that of the base64 text: the 23-byte memory plus its 16-byte tag makes 39 bytes,
  // which encode to 52 characters.
  eprint("✓ Test 1: Encryption successful\n  ID: {}\n  Ciphertext length: {}\n", offer->offer_id,
         offer->ciphertext.size());

  auto opened = memory_decrypt(kSelfTestSeed, *offer);
  if (!opened) return fail(opened.error());
  // Opening without an error is not enough; the text must also equal what was sealed.
  if (*opened != kSelfTestMemory) {
    stderr_write("✗ Test 2: Decryption failed (plaintext mismatch)\n");
    return fail(Error::DecryptionFailed);
  }
  stderr_write("✓ Test 2: Decryption successful (plaintext matches)\n");

  // Success is the failure here. The other seed derives another key, under which GCM's tag check
  // is expected to turn the ciphertext away.
  if (memory_decrypt(kSelfTestWrongSeed, *offer)) {
    stderr_write("✗ Test 3: Decryption with wrong seed should have failed\n");
    return fail(Error::TestFailed);
  }
  stderr_write("✓ Test 3: Decryption with wrong seed correctly failed\n");

  const std::string joined = offer->ciphertext + offer->iv + offer->salt;
  if (joined.find(kSelfTestMemory) != std::string::npos) {
    stderr_write("✗ Test 4: Plaintext leaked in encrypted structure\n");
    return fail(Error::PlaintextExposed);
  }
  stderr_write(
      "✓ Test 4: Plaintext not exposed in encrypted structure\n"
      "\n✓ All encryption tests passed\n");
  return {};
}

}  // namespace vmr
