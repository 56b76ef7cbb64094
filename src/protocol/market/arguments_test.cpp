// The market subcommands' words as they reach the instruction bytes, and each refusal with its
// message, in one table: what the user types against what the program would read.
#include "protocol/market/arguments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/market/instructions.hpp"
#include "support/captured_stderr.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// The rows below compare data bytes and not accounts, so these three keys serve only to satisfy
// the builders.
const Pubkey kArgsProgram = test_key(0x90);
const Pubkey kArgsGlobal = test_key(0x11);
const Pubkey kArgsSigner = test_key(0x12);

// Selects which reader data_for calls and how its result is turned into bytes.
enum class Sub { Create, CreateOption, Resolve, ResolveOption };

// ArgBytes expected at a data offset, as upper-case hex.
struct ArgBytes {
  // The offset counts bytes, while the text holds two digits for each byte. The length of the text
  // also sets how much is compared: "012C" covers two bytes.
  size_t offset;
  std::string hex;
};

// A row is either accepted or refused, and `error` decides which. Accepted rows list `bytes` and
// leave the last two fields at their defaults; refused rows leave `bytes` empty, since the test
// does not look at it for them.
struct ArgCase {
  std::string name;
  Sub sub;
  std::vector<std::string_view> words;
  std::vector<ArgBytes> bytes;      // of the data built from the words, when they are accepted
  std::optional<Error> error = {};  // when they are refused
  std::string message = {};         // standard error of the refusal
};

// The instruction data the words would send, or the refusal.
Result<std::vector<uint8_t>> data_for(Sub sub, Args words) {
  // Filled by Create and Resolve, which break out to the shared copy at the end. The two option
  // subcommands return bytes of their own and leave it unused.
  Instruction ix;
  switch (sub) {
    case Sub::Create: {
      auto w = read_create_market_words(words);
      if (!w) return fail(w.error());
      build_vpool_create_ix(ix, kArgsProgram, kArgsGlobal, kArgsSigner,
                            prediction_market_params(w->question, w->base_price, w->supply));
      break;
    }
    case Sub::CreateOption: {
      auto w = read_create_option_words(words);
      if (!w) return fail(w.error());
      // Takes the bytes straight from market_option_data rather than through
      // build_market_option_ix, so the rows can look at the whole layout, expiry included, without
      // depending on the room an instruction has.
      return market_option_data(w->question, w->threshold, w->supply, w->terms, w->expiry);
    }
    case Sub::Resolve: {
      auto w = read_resolve_words(words);
      if (!w) return fail(w.error());
      // The words carry the slot and the outcome, and these two are what a Resolve row can check:
      // slot 3 with YES gives 03000000 and then 01, from byte 8 on.
      build_vpool_graduate_outcome_ix(ix, kArgsProgram, kArgsGlobal, kArgsSigner, w->slot,
                                      w->outcome);
      break;
    }
    case Sub::ResolveOption: {
      auto w = read_resolve_option_words(words);
      if (!w) return fail(w.error());
      // The rows for this subcommand are all refusals, so none of them expects bytes from here;
      // the oracle's text merely gives the branch something to return.
      return std::vector<uint8_t>(w->oracle.begin(), w->oracle.end());
    }
  }
  // The bytes are copied into a vector because the instruction they belong to ends with this
  // function.
  auto bytes = ix.bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// "--threshold 5 --expiry 9" make an option acceptable; each row adds what it tests.
std::vector<std::string_view> option(std::vector<std::string_view> more) {
  // The shortest words that create-option accepts: a question and a threshold and expiry that are
  // not zero. Rows testing either of those two write out their own words instead.
  std::vector<std::string_view> w = {"Up?", "--threshold", "5", "--expiry", "9"};
  w.insert(w.end(), more.begin(), more.end());
  return w;
}

TEST(MarketWords, ReachTheInstructionOrAreRefused) {
  // The question has 56 characters, well past the 32 bytes of the name field, so the cut falls
  // inside the word "streak".
  const std::string long_question = "Will the validator keep its streak for thirty more days?";
  // Taken from the question itself, so the expected bytes follow if its text is changed; it must
  // stay at least 32 characters long for the range to be valid.
  const std::string first32 =
      upper_hex(std::vector<uint8_t>(long_question.begin(), long_question.begin() + 32));
  // Offsets used by the create rows: name 8, symbol 40, base price 176, slope 184, supply 192,
  // creator percentage 200, kind 201. Options add condition 202, oracle offset 203, length 205,
  // program 206 and expiry 207. Numbers are stored low byte first, so 500,000,000, which is
  // 0x1DCD6500, reads 0065CD1D00000000. The oracle offset is the exception, with its high byte
  // first.
  const ArgCase cases[] = {
      // create
      {"a question past 32 bytes is stored cut to 32",
       Sub::Create,
       {long_question},
       {{8, first32}, {40, "5052454400000000"}}},
      {"create without options: 50% price, slope 1000, a billion shares, no allocation, kind 1",
       Sub::Create,
       {"Rain?"},
       {{176, "0065CD1D00000000"},
        {184, "E803000000000000"},
        {192, "00CA9A3B00000000"},
        {200, "0001"}}},
      {"create's options in any place",
       Sub::Create,
       {"--supply", "7", "Rain?", "--base-price", "250000000", "--dry-run"},
       {{8, "5261696E3F000000"}, {176, "80B2E60E00000000"}, {192, "0700000000000000"}}},
      // A subcommand that sends takes no word it does not know.
      {"create: a second question word",
       Sub::Create,
       {"--supply", "7", "Rain?", "extra", "--dry-run"},
       {},
       Error::InvalidArgument,
       "Error: unexpected word 'extra' for 'vmr market create'\n"},
      {"create: an unknown option",
       Sub::Create,
       {"Rain?", "--base", "250000000"},
       {},
       Error::InvalidArgument,
       "Error: unknown option '--base' for 'vmr market create'\n"},
      {"create: no question",
       Sub::Create,
       {"--dry-run"},
       {},
       Error::MissingArgument,
       "Error: Question required\nUsage: vmr market create <question> [options]\n"},
      {"create: a bad base price",
       Sub::Create,
       {"q", "--base-price", "0.5"},
       {},
       Error::InvalidArgument,
       "Error: Invalid base price\n"},
      {"create: a negative supply",
       Sub::Create,
       {"q", "--supply", "-1"},
       {},
       Error::InvalidArgument,
       "Error: Invalid supply\n"},
      // create-option
      {"create-option defaults: gt, offset 208 as 0x00 0xD0, length 8, Pyth; OPTN, kind 2",
       Sub::CreateOption,
       option({}),
       {{40, "4F50544E00000000"},
        {176, "0500000000000000"},
        {192, "00CA9A3B00000000"},
        {200, "0002"},
        {202, "0000D00800"},
        {207, "0900000000000000"}}},
      {"gte stores 3", Sub::CreateOption, option({"--condition", "gte"}), {{202, "03"}}},
      {"lte stores 4", Sub::CreateOption, option({"--condition", "lte"}), {{202, "04"}}},
      {"lt stores 1", Sub::CreateOption, option({"--condition", "lt"}), {{202, "01"}}},
      {"eq stores 2", Sub::CreateOption, option({"--condition", "eq"}), {{202, "02"}}},
      {"ge is no condition",
       Sub::CreateOption,
       option({"--condition", "ge"}),
       {},
       Error::InvalidArgument,
       "Error: Invalid condition. Use gt, lt, eq, gte, lte\n"},
      {"an offset of 300 is stored high byte first",
       Sub::CreateOption,
       option({"--offset", "300"}),
       {{203, "012C"}}},
      {"an offset past u16",
       Sub::CreateOption,
       option({"--offset", "65536"}),
       {},
       Error::InvalidArgument,
       "Error: Invalid offset\n"},
      {"program index 7 is accepted and stored",
       Sub::CreateOption,
       option({"--program", "7", "--length", "2", "--supply", "3"}),
       {{205, "0207"}, {192, "0300000000000000"}}},
      {"a program index past u8",
       Sub::CreateOption,
       option({"--program", "256"}),
       {},
       Error::InvalidArgument,
       "Error: Invalid program index\n"},
      {"a length past u8",
       Sub::CreateOption,
       option({"--length", "300"}),
       {},
       Error::InvalidArgument,
       "Error: Invalid length\n"},
      {"a negative expiry is kept in two's complement",
       Sub::CreateOption,
       {"q", "--threshold", "1", "--expiry", "-2"},
       {{207, "FEFFFFFFFFFFFFFF"}}},
      {"create-option: no question",
       Sub::CreateOption,
       {"--threshold", "5"},
       {},
       Error::MissingArgument,
       "Error: Question required\nUsage: vmr market create-option <question> [options]\n"},
      {"a bad threshold before a bad condition",
       Sub::CreateOption,
       {"q", "--condition", "ge", "--threshold", "x"},
       {},
       Error::InvalidArgument,
       "Error: Invalid threshold\n"},
      {"a bad expiry",
       Sub::CreateOption,
       {"q", "--threshold", "1", "--expiry", "soon"},
       {},
       Error::InvalidArgument,
       "Error: Invalid expiry timestamp\n"},
      {"a bad supply",
       Sub::CreateOption,
       option({"--supply", "lots"}),
       {},
       Error::InvalidArgument,
       "Error: Invalid supply\n"},
      {"no threshold",
       Sub::CreateOption,
       {"q", "--expiry", "9"},
       {},
       Error::MissingArgument,
       "Error: --threshold required\n"},
      {"a zero threshold before a missing expiry",
       Sub::CreateOption,
       {"q", "--threshold", "0"},
       {},
       Error::MissingArgument,
       "Error: --threshold required\n"},
      {"no expiry",
       Sub::CreateOption,
       {"q", "--threshold", "5", "--expiry", "0"},
       {},
       Error::MissingArgument,
       "Error: --expiry required (unix timestamp)\n"},
      // resolve
      {"resolve: slot and YES", Sub::Resolve, {"3", "1", "--dry-run"}, {{8, "030000000001"}}},
      {"resolve: slot 3, outcome 2",
       Sub::Resolve,
       {"3", "2"},
       {},
       Error::InvalidArgument,
       "Error: Outcome must be 0 (NO wins) or 1 (YES wins)\n"},
      {"resolve: outcome yes",
       Sub::Resolve,
       {"3", "yes"},
       {},
       Error::InvalidArgument,
       "Error: Invalid outcome (use 0 or 1)\n"},
      {"resolve: outcome past u8",
       Sub::Resolve,
       {"3", "256"},
       {},
       Error::InvalidArgument,
       "Error: Invalid outcome (use 0 or 1)\n"},
      {"resolve: a bad slot",
       Sub::Resolve,
       {"4294967296", "1"},
       {},
       Error::InvalidArgument,
       "Error: Invalid slot index\n"},
      {"resolve: one word",
       Sub::Resolve,
       {"3"},
       {},
       Error::MissingArgument,
       "Error: Slot index and outcome required\n"
       "Usage: vmr market resolve <slot_index> <outcome>\n"
       "  outcome: 0 = NO wins (streak broken)\n"
       "           1 = YES wins (streak maintained)\n"},
      // resolve-option
      {"resolve-option: no slot",
       Sub::ResolveOption,
       {"--oracle", "x"},
       {},
       Error::MissingArgument,
       "Error: Slot index required\n"
       "Usage: vmr market resolve-option <slot_index> --oracle <pubkey>\n"
       "  Anyone can call this — the C program reads the oracle account directly.\n"},
      {"resolve-option: a bad slot",
       Sub::ResolveOption,
       {"x1"},
       {},
       Error::InvalidArgument,
       "Error: Invalid slot index\n"},
      {"resolve-option: a lone dash is no word of it",
       Sub::ResolveOption,
       {"-", "x1"},
       {},
       Error::InvalidArgument,
       "Error: unexpected word '-' for 'vmr market resolve-option'\n"},
      {"resolve-option: no oracle",
       Sub::ResolveOption,
       {"0"},
       {},
       Error::MissingArgument,
       "Error: --oracle <pubkey> required (Pyth price feed, pool address, etc.)\n"},
  };
  for (const auto& c : cases) {
    // The rows share the assertions below, so a failure needs the row's name to show which words
    // caused it.
    SCOPED_TRACE(c.name);
    // Made anew for each row and before the reader runs, so the text compared is what this row
    // alone printed.
    CapturedStderr err;
    auto data = data_for(c.sub, c.words);
    if (c.error) {
      // Has to be fatal, because the next line reads the error, which is there only when no data
      // came back. A fatal failure also ends the test, so the rows after it do not run.
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error(), *c.error);
      // Compares the whole text, so a second message or a stray line fails the row just as a wrong
      // one does.
      EXPECT_EQ(err.text, c.message);
      continue;
    }
    // Adds the captured text to the failure, which shows the reason when words that should pass
    // are refused.
    ASSERT_TRUE(data) << err.text;
    // Readers stay silent about words they accept.
    EXPECT_EQ(err.text, "");
    const std::string hex = upper_hex(*data);
    for (const auto& b : c.bytes) {
      // Two digits stand for one byte, so byte 203 starts at digit 406. Data that ends too early
      // makes the piece shorter and unequal, but a start beyond the end makes substr throw.
      EXPECT_EQ(hex.substr(2 * b.offset, b.hex.size()), b.hex) << "at " << b.offset;
    }
  }
}

// Ties the words, the codes stored in the data and the printed texts together, since a change in
// one without the others would show the user a condition other than the one sent.
TEST(MarketTerms, NamesAndCodes) {
  // The position in this table is the expected code, so the order matters: "gte" stands at index 3
  // because 3 is the byte stored for it.
  const std::pair<std::string_view, std::string_view> conditions[] = {{"gt", "gt (>)"},
                                                                      {"lt", "lt (<)"},
                                                                      {"eq", "eq (=)"},
                                                                      {"gte", "gte (>=)"},
                                                                      {"lte", "lte (<=)"}};
  for (size_t code = 0; code < 5; ++code) {
    auto c = option_condition_from_word(conditions[code].first);
    // Fatal because the lines below dereference the value.
    ASSERT_TRUE(c);
    EXPECT_EQ(static_cast<size_t>(*c), code);
    EXPECT_EQ(option_condition_text(*c), conditions[code].second);
  }
  // Words are matched exactly: capitals are not folded, and an empty word does not fall back to a
  // default.
  EXPECT_FALSE(option_condition_from_word("GT"));
  EXPECT_FALSE(option_condition_from_word(""));
  EXPECT_EQ(oracle_program_name(0), "Pyth");
  EXPECT_EQ(oracle_program_name(1), "Switchboard");
  EXPECT_EQ(oracle_program_name(2), "Velmor (self)");
  EXPECT_EQ(oracle_program_name(3), "System Program");
  // From 4 on there is no name. The reader does not refuse such an index: 7 is accepted and
  // stored, so the name function needs an answer for it.
  EXPECT_EQ(oracle_program_name(4), "???");
  EXPECT_EQ(oracle_program_name(7), "???");
}

}  // namespace
}  // namespace vmr::testing
