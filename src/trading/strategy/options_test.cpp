/*
 * Runs word lists through strategy_parse_options and compares the outcome with a complete expected
 * record or an error. The helpers build those inputs and records, starting from the defaults, so
 * that a case names only what differs. Standard error is captured for each case, because a refusal
 * must stay silent while a help request must print exactly the family's help text. A separate test
 * pins the wording and column layout of that text at its start, its end and a few places between.
 */
#include "trading/strategy/options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/captured_stderr.hpp"
#include "trading/strategy/subcommands.hpp"

namespace vmr {
namespace {

// Gives `n` pairs of "--pool" and a name. The names are static because the returned views point
// into them and outlive this call. There are 17, one more than the parser accepts, so `n` must not
// exceed 17.
std::vector<std::string_view> pool_words(int n) {
  static const std::string kNames[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8",
                                       "p9", "pa", "pb", "pc", "pd", "pe", "pf", "pg"};
  std::vector<std::string_view> words;
  for (int i = 0; i < n; ++i) {
    words.push_back("--pool");
    words.push_back(kNames[i]);
  }
  return words;
}

// The record expected from pool_words(n). Each name is the second word of its pair, hence index 2
// * i + 1: pool 1 is word 3. `n` must not exceed 16, the number of slots in `pools`.
StrategyOptions with_pools(int n) {
  StrategyOptions o;
  const auto words = pool_words(n);
  for (int i = 0; i < n; ++i) o.pools[i] = words[2 * i + 1];
  o.pool_count = static_cast<uint8_t>(n);
  return o;
}

// With `want` empty, parsing must fail with `error`, so a refused case that names no error expects
// InvalidArgument. `error` is not looked at when `want` is set.
struct OptionsCase {
  std::string name;
  std::vector<std::string_view> words;
  std::optional<StrategyOptions> want;  // none: refused
  Error error = Error::InvalidArgument;
};

// Applies `set` to a default record, which lets a case spell out just the fields its words change.
StrategyOptions options(auto&& set) {
  StrategyOptions o;
  set(o);
  return o;
}

TEST(StrategyOptions, ParsesOrRefusesWordLists) {
  const StrategyOptions defaults;
  const std::vector<OptionsCase> cases = {
      {"no words", {}, defaults},
      {"every option",
       {"--preset",      "2hop",      "--pool",          "A",
        "--pool",        "B",         "--amount",        "5",
        "--min-out",     "3",         "--priority-fee",  "7",
        "--strategy",    "S",         "--evolve",        "12",
        "--trace",       "--dry-run", "--allow-partial", "--allow-engine-mismatch",
        "--all-amounts", "--backtest"},
       options([](StrategyOptions& o) {
         o.preset = "2hop";
         o.pools[0] = "A";
         o.pools[1] = "B";
         // The count has to be set along with the slots, since records are compared member by
         // member, the count included.
         o.pool_count = 2;
         o.amount = 5;
         o.min_out = 3;
         o.priority_fee = 7;
         o.strategy_pda = "S";
         o.evolve = 12;
         o.trace = o.dry_run = o.allow_partial = o.allow_engine_mismatch = o.all_amounts =
             o.backtest = true;
       })},
      {"short spellings", {"-p", "x", "-a", "9", "-t"}, options([](StrategyOptions& o) {
         o.preset = "x";
         o.amount = 9;
         o.trace = true;
       })},
      {"the last --amount wins",
       {"--amount", "5", "--amount", "7"},
       options([](StrategyOptions& o) { o.amount = 7; })},
      {"words of no option are ignored",
       {"sim", "--verbose", "x", "--preset", "p"},
       options([](StrategyOptions& o) { o.preset = "p"; })},
      {"a value may look like an option",
       {"--preset", "--pool", "--pool", "--help"},
       options([](StrategyOptions& o) {
         // An option takes the next word whatever it looks like. The first "--pool" becomes the
         // preset's value, the second is read as an option and takes "--help", so no help is
         // printed and one pool is stored.
         o.preset = "--pool";
         o.pools[0] = "--help";
         o.pool_count = 1;
       })},
      // Options that need a value, standing last.
      {"--preset last", {"--preset"}, std::nullopt},
      {"-p last", {"--trace", "-p"}, std::nullopt},
      {"--pool last", {"--pool", "A", "--pool"}, std::nullopt},
      {"--amount last", {"--amount"}, std::nullopt},
      {"-a last", {"-a"}, std::nullopt},
      {"--min-out last", {"--min-out"}, std::nullopt},
      {"--priority-fee last", {"--priority-fee"}, std::nullopt},
      {"--strategy last is ignored",
       {"--amount", "4", "--strategy"},
       options([](StrategyOptions& o) { o.amount = 4; })},
      {"--evolve last is ignored", {"--evolve"}, defaults},
      {"--evolve with a word that is no number",
       {"--evolve", "many"},
       options([](StrategyOptions& o) { o.evolve = 100; })},
      {"--evolve past 32 bits", {"--evolve", "4294967296"}, options([](StrategyOptions& o) {
         // 4294967296 is 2^32, one more than `uint32_t` holds, so it counts as no number and the
         // fallback of 100 applies. An amount too large for its type is refused instead, as a
         // later case shows.
         o.evolve = 100;
       })},
      {"--evolve at 32 bits", {"--evolve", "4294967295"}, options([](StrategyOptions& o) {
         o.evolve = 4294967295u;
       })},
      {"sixteen pools", pool_words(16), with_pools(16)},
      {"seventeen pools", pool_words(17), std::nullopt},
      // Amounts are unsigned decimals: "+" before, "_" between digits, nothing else.
      {"+ before an amount", {"--amount", "+5", "--min-out", "+0"}, options([](StrategyOptions& o) {
         // `min_out` is not set here because "+0" reads as 0, which is also its default.
         o.amount = 5;
       })},
      {"_ between digits",
       {"--amount", "1_000_000", "--priority-fee", "2_5"},
       options([](StrategyOptions& o) {
         o.amount = 1'000'000;
         o.priority_fee = 25;
       })},
      {"u64 max", {"--min-out", "18446744073709551615"}, options([](StrategyOptions& o) {
         // The largest value accepted; the next case is one higher and is refused, not wrapped or
         // capped.
         o.min_out = UINT64_MAX;
       })},
      {"past u64", {"--amount", "18446744073709551616"}, std::nullopt},
      {"a fraction", {"--amount", "1.5"}, std::nullopt},
      {"negative", {"--amount", "-1"}, std::nullopt},
      {"empty", {"--amount", ""}, std::nullopt},
      {"a word", {"--min-out", "lots"}, std::nullopt},
      {"leading _", {"--amount", "_1"}, std::nullopt},
      {"trailing _", {"--amount", "1_"}, std::nullopt},
      {"doubled _", {"--amount", "1__0"}, std::nullopt},
      {"sign alone", {"--priority-fee", "+"}, std::nullopt},
      {"exponent", {"--priority-fee", "1e3"}, std::nullopt},
      {"a bad value that a later one would replace",
       {"--amount", "x", "--amount", "5"},
       std::nullopt},
      // Help, or the first refusal, whichever comes first.
      {"--help", {"--preset", "x", "--help"}, std::nullopt, Error::HelpRequested},
      {"-h", {"-h"}, std::nullopt, Error::HelpRequested},
      {"help before a bad value", {"--help", "--amount", "x"}, std::nullopt, Error::HelpRequested},
      {"a bad value before help", {"--amount", "x", "--help"}, std::nullopt},
      {"seventeenth pool before help",
       [] {
         // The seventeenth "--pool" is refused as soon as it is reached, so the "-h" after it has
         // no effect and the help text must not appear.
         auto w = pool_words(17);
         w.push_back("-h");
         return w;
       }(),
       std::nullopt},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before the parser runs, or its output would be missed. A new capture for each
    // case keeps one case's text out of the next.
    testing::CapturedStderr err;
    auto parsed = strategy_parse_options(c.words);
    if (c.want) {
      // ASSERT and not EXPECT, because the next line reads the parsed record, which exists only on
      // success.
      ASSERT_TRUE(parsed.has_value()) << error_name(parsed.error());
      // Compares the whole record, so a field changed by mistake fails the case even when its
      // words do not concern that field.
      EXPECT_TRUE(*parsed == *c.want);
      EXPECT_EQ(err.text, "");
      continue;
    }
    // Stops here if the words were accepted, since there would be no error to read below.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
    // Refusals print nothing; help prints the family's help text.
    EXPECT_EQ(err.text, c.error == Error::HelpRequested ? strategy_help_text() : "");
  }
}

// In the lines checked, descriptions start after 27 characters: "--trace (-t)" is indented by 8,
// takes 12 and is padded by 7. "--allow-engine-mismatch" already ends at 8 + 23 = 31, so its
// description follows after two spaces instead. Changing the column width or the padding breaks
// these strings.
TEST(StrategyOptions, HelpTextLines) {
  const std::string_view text = strategy_help_text();
  EXPECT_TRUE(text.starts_with("USAGE:\n    vmr strategy <subcommand> [options]\n\nDESCRIPTION:\n"))
      << text;
  EXPECT_TRUE(text.ends_with(
      "\nEXAMPLES:\n    vmr strategy list\n    vmr strategy disasm 2hop\n"
      "    vmr strategy sim --preset 2hop --trace\n"
      "    vmr strategy sim --preset split-50-50 --pool <addr1> --pool <addr2>\n"
      "    vmr strategy exec --preset 2hop --pool <p1> --pool <p2> --amount 1000000000\n"
      "    vmr strategy scan --amount 5000000000 --min-profit 100000\n"));
  // Subcommand, option and continuation lines, and a left column longer than its width.
  for (std::string_view line : {
           "\nSUBCOMMANDS:\n    help                   This text\n\n    sim (simulate)  ",
           "\n        --trace (-t)       Print full execution trace\n\n    exec (execute) ",
           "\n        --allow-engine-mismatch  Sign even if local and chain sims disagree\n",
           "\n        --priority-fee <n> Priority fee in micro-lamports\n\n    run  ",
           "\n        --brain fly        Gate each tick on the flybrain signal: only an\n"
           "                           explicit BUY/SELL with enough margin trades.\n",
           "\n    register (reg)         Register a preset on-chain. SENDS A TX, signed\n"
           "                           with the configured keypair\n",
           "\n    arb-check (arbcheck)   Compare an Velmor pool's price with Jupiter\n",
       }) {
    // Each piece may stand anywhere in the text, so the order of the pieces among themselves is
    // not checked. Their leading newline ties the match to the start of a line, which makes the
    // indentation count.
    EXPECT_NE(text.find(line), std::string_view::npos) << line;
  }
}

}  // namespace
}  // namespace vmr
