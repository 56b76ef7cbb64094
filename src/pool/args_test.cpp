#include "pool/args.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

TEST(PoolArgs, NumberRule) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> value;  // nothing: does not parse
  };
  const Case cases[] = {
      {"0", 0},
      {"1000", 1000},
      {"+1_000", 1000},
      {"1_000_000", 1'000'000},
      {"-0", 0},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18_446_744_073_709_551_615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"-1", std::nullopt},
      {"1e9", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto r = parse_pool_u64(c.text);
    ASSERT_EQ(r.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*r, *c.value);
    }
  }
}

std::vector<std::string_view> words_of(const std::vector<std::string>& words) {
  return {words.begin(), words.end()};
}

// The words of a case, bracketed, for its trace.
std::string trace_of(const std::vector<std::string>& words) {
  std::string trace;
  for (const auto& w : words) trace += "[" + w + "] ";
  return trace;
}

// Compares a scan and what it printed with a case's expected message (empty: accepted, nothing
// printed); a refusal must give InvalidArgument. True only when the scan was accepted as
// expected, so that its contents may be checked.
bool accepted_as_expected(const Result<ScannedOptions>& r, const std::string& printed,
                          const std::string& message) {
  EXPECT_EQ(printed, message);
  if (!message.empty()) {
    EXPECT_FALSE(r.has_value());
    if (!r) {
      EXPECT_EQ(r.error(), Error::InvalidArgument);
    }
    return false;
  }
  EXPECT_TRUE(r.has_value());
  return r.has_value();
}

// A swap-like table: fixed positional words, then options.
constexpr OptionSpec kSwapLike[] = {
    {"--slippage", OptionKind::Value},
    {"--keypair", OptionKind::Value},
    {"--priority-fee", OptionKind::Value},
    {"--dry-run", OptionKind::Flag},
};

TEST(PoolArgs, OptionsAfterFixedPositions) {
  struct Case {
    std::vector<std::string> words;  // subcommand word first
    uint64_t slippage;
    std::optional<std::string_view> keypair;
    std::optional<uint64_t> priority_fee;
    bool dry_run;
  };
  const std::vector<Case> cases = {
      {{"swap", "P", "0to1", "5"}, 50, std::nullopt, std::nullopt, false},
      // The positional words before the start are never read as options.
      {{"swap", "--dry-run", "--slippage", "7"}, 50, std::nullopt, std::nullopt, false},
      {{"swap", "P", "0to1", "5", "--slippage", "100", "--dry-run"},
       100,
       std::nullopt,
       std::nullopt,
       true},
      // A final option without its value is ignored and the default applies.
      {{"swap", "P", "0to1", "5", "--slippage"}, 50, std::nullopt, std::nullopt, false},
      // An unknown option is skipped, and so is its would-be value, word by word.
      {{"swap", "P", "0to1", "5", "--foo", "5", "--slippage", "9"},
       9,
       std::nullopt,
       std::nullopt,
       false},
      // The last occurrence wins.
      {{"swap", "P", "0to1", "5", "--slippage", "1", "--slippage", "2"},
       2,
       std::nullopt,
       std::nullopt,
       false},
      // A value that does not parse falls back to the default; a fee that does not parse is none.
      {{"swap", "P", "0to1", "5", "--slippage", "abc", "--priority-fee", "abc"},
       50,
       std::nullopt,
       std::nullopt,
       false},
      // A value is taken even when it looks like an option.
      {{"swap", "P", "0to1", "5", "--keypair", "--dry-run"}, 50, "--dry-run", std::nullopt, false},
      {{"swap", "P", "0to1", "5", "--priority-fee", "+5_000", "--keypair", "k.json"},
       50,
       "k.json",
       5000,
       false},
      // `-k` is not accepted where the table does not list it.
      {{"swap", "P", "0to1", "5", "-k", "k.json"}, 50, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    auto r = scan_options(words, 4, kSwapLike);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->number_or("--slippage", 50), c.slippage);
    EXPECT_EQ(r->value("--keypair"), c.keypair);
    EXPECT_EQ(r->number("--priority-fee"), c.priority_fee);
    EXPECT_EQ(r->has("--dry-run"), c.dry_run);
    EXPECT_TRUE(r->positional().empty());
  }
}

// Every value an option consumed is kept in order, not only the one that wins.
TEST(PoolArgs, EveryValueOfARepeatedOption) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string_view> keypairs;
  };
  const std::vector<Case> cases = {
      {{"swap", "P", "0to1", "5"}, {}},
      {{"swap", "P", "0to1", "5", "--keypair", "a", "--dry-run", "--keypair", "b"}, {"a", "b"}},
      {{"swap", "P", "0to1", "5", "--keypair", "--keypair", "--keypair"}, {"--keypair"}},
      {{"swap", "P", "0to1", "5", "--keypair"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    auto words = words_of(c.words);
    auto r = scan_options(words, 4, kSwapLike);
    ASSERT_TRUE(r.has_value());
    const auto given = r->values("--keypair");
    EXPECT_EQ(std::vector<std::string_view>(given.begin(), given.end()), c.keypairs);
    if (!c.keypairs.empty()) {
      EXPECT_EQ(r->value("--keypair"), c.keypairs.back());
    }
    EXPECT_TRUE(r->values("--unknown").empty());
  }
}

TEST(PoolArgs, PositionalWordsAmongOptions) {
  constexpr OptionSpec specs[] = {
      {"--amount0", OptionKind::Value},
      {"--keypair", OptionKind::Value, "-k"},
      {"--dry-run", OptionKind::Flag},
  };
  struct Case {
    std::vector<std::string> words;
    PositionalWords mode;
    std::vector<std::string_view> positional;
    std::optional<std::string_view> amount0;
  };
  const std::vector<Case> cases = {
      // The value of an option is not positional; the word after it is.
      {{"flash", "--amount0", "5", "POOL"}, PositionalWords::NoDash, {"POOL"}, "5"},
      // Unknown dashed words and empty words are skipped; the word after an unknown option is
      // positional.
      {{"flash", "--receiver", "R", "", "-x", "POOL", "--dry-run"},
       PositionalWords::NoDash,
       {"R", "POOL"},
       std::nullopt},
      // A final option without its value is skipped under NoDash ...
      {{"flash", "POOL", "--amount0"}, PositionalWords::NoDash, {"POOL"}, std::nullopt},
      // ... and becomes positional under Any, as does any word, dashed or empty.
      {{"create-n", "A", "--amount0"}, PositionalWords::Any, {"A", "--amount0"}, std::nullopt},
      {{"create-n", "--foo", "", "-k", "key", "B"},
       PositionalWords::Any,
       {"--foo", "", "B"},
       std::nullopt},
      {{"create-n", "--amount0", "7", "A", "B", "C"}, PositionalWords::Any, {"A", "B", "C"}, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    auto r = scan_options(words, 1, specs, c.mode);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->positional(), c.positional);
    EXPECT_EQ(r->value("--amount0"), c.amount0);
  }
}

// Option values and positional words come back in line order, each with the option it belongs
// to, so that a subcommand can refuse the first bad one where it stands.
TEST(PoolArgs, WordsInLineOrder) {
  constexpr OptionSpec specs[] = {
      {"--min-lp", OptionKind::Value},
      {"--keypair", OptionKind::Value, "-k"},
      {"--dry-run", OptionKind::Flag},
  };
  using Pair = std::pair<std::string_view, std::string_view>;
  struct Case {
    std::vector<std::string> words;
    PositionalWords mode;
    std::vector<Pair> in_order;
  };
  const std::vector<Case> cases = {
      // Flags give no word; a repeated option gives each of its values where it stands; the alias
      // reports the option's name.
      {{"add-liq-n", "P", "--min-lp", "x", "1", "--dry-run", "-k", "K", "--min-lp", "5"},
       PositionalWords::Any,
       {{"", "P"}, {"--min-lp", "x"}, {"", "1"}, {"--keypair", "K"}, {"--min-lp", "5"}}},
      // A final option without its value is a positional word under Any ...
      {{"add-liq-n", "P", "--min-lp"}, PositionalWords::Any, {{"", "P"}, {"", "--min-lp"}}},
      // ... and skipped under NoDash, as are dashed words; Skip gives only option values.
      {{"flash", "-x", "P", "--min-lp"}, PositionalWords::NoDash, {{"", "P"}}},
      {{"swap", "P", "--min-lp", "7", "Q"}, PositionalWords::Skip, {{"--min-lp", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    auto r = scan_options(words, 1, specs, c.mode);
    ASSERT_TRUE(r.has_value());
    std::vector<Pair> got;
    for (const ScannedWord& w : r->in_line_order()) got.emplace_back(w.option, w.word);
    EXPECT_EQ(got, c.in_order);
  }
}

TEST(PoolArgs, StrictMinimumsAreRefusedNotZeroed) {
  constexpr OptionSpec specs[] = {
      {"--min-lp", OptionKind::StrictNumber},
      {"--min0", OptionKind::StrictNumber},
      {"--priority-fee", OptionKind::Value},
  };
  struct Case {
    std::vector<std::string> words;
    std::string message;  // empty: accepted
    std::optional<uint64_t> min_lp;
  };
  const std::vector<Case> cases = {
      {{"add-liq", "--min-lp", "1_000"}, "", 1000},
      {{"add-liq", "--min-lp", "-0"}, "", 0},
      {{"add-liq", "--min-lp", "abc"}, "Error: Invalid value for --min-lp: 'abc'\n", std::nullopt},
      {{"add-liq", "--min-lp", "-5"}, "Error: Invalid value for --min-lp: '-5'\n", std::nullopt},
      {{"add-liq", "--min-lp", ""}, "Error: Invalid value for --min-lp: ''\n", std::nullopt},
      {{"add-liq", "--min0", "18446744073709551616"},
       "Error: Invalid value for --min0: '18446744073709551616'\n",
       std::nullopt},
      // A bad value is refused even when a later occurrence would overwrite it.
      {{"add-liq", "--min-lp", "x", "--min-lp", "5"},
       "Error: Invalid value for --min-lp: 'x'\n",
       std::nullopt},
      // A final strict option without its value is not an option: the protection stays unset.
      {{"add-liq", "--min-lp"}, "", std::nullopt},
      // Lenient options beside it keep their leniency.
      {{"add-liq", "--priority-fee", "abc", "--min-lp", "3"}, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = scan_options(words, 1, specs);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(r->number("--min-lp"), c.min_lp);
  }
}

TEST(PoolArgs, PerTokenMinimums) {
  constexpr OptionSpec specs[] = {
      {"--keypair", OptionKind::Value, "-k"},
      {"--min", OptionKind::PerTokenMinimum},
  };
  struct Case {
    std::vector<std::string> words;
    std::string message;  // empty: accepted
    std::array<uint64_t, 8> minimums = {};
    std::vector<std::string_view> positional = {};
  };
  const std::vector<Case> cases = {
      {{"rem-liq-n", "P", "--min0", "5", "--min7", "+9", "10"},
       "",
       {5, 0, 0, 0, 0, 0, 0, 9},
       {"P", "10"}},
      {{"rem-liq-n", "--min1", "2", "--min1", "3"}, "", {0, 3}},
      {{"rem-liq-n", "--min8", "1"}, "Error: max 8 tokens (--min0 to --min7)\n"},
      {{"rem-liq-n", "--minx", "1"}, "Invalid min flag: --minx\n"},
      {{"rem-liq-n", "--min-out", "1"}, "Invalid min flag: --min-out\n"},
      {{"rem-liq-n", "--min2", "abc"}, "Invalid min amount: abc\n"},
      // Too short to be a per-token minimum, or without a value: positional.
      {{"rem-liq-n", "--min", "1"}, "", {}, {"--min", "1"}},
      {{"rem-liq-n", "P", "--min3"}, "", {}, {"P", "--min3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = scan_options(words, 1, specs, PositionalWords::Any);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(r->per_token_minimums(), c.minimums);
    EXPECT_EQ(r->positional(), c.positional);
  }
}

TEST(PoolArgs, CommaLists) {
  const std::string a = "So11111111111111111111111111111111111111112";
  const std::string b = "11111111111111111111111111111111";
  struct Case {
    std::string text;
    size_t keys;  // decoded keys when accepted
    std::optional<KeyListError::Kind> error;
    std::string_view item = {};
  };
  const std::vector<Case> cases = {
      {a + "," + b, 2, std::nullopt},
      {a + ", " + b + " ", 2, std::nullopt},
      {a, 1, std::nullopt},
      {a + ",," + b, 0, KeyListError::Kind::Invalid, ""},
      {a + ",", 0, KeyListError::Kind::Invalid, ""},
      {"", 0, KeyListError::Kind::Invalid, ""},
      {a + ", bad0 ," + b, 0, KeyListError::Kind::Invalid, "bad0"},
      {a + "," + a + "," + a, 3, std::nullopt},
      // A fourth item is too many, whatever it holds.
      {a + "," + a + "," + a + ",", 0, KeyListError::Kind::TooMany, ""},
      {a + "," + a + "," + a + ",bad", 0, KeyListError::Kind::TooMany, "bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_pubkey_list(c.text, 3);
    ASSERT_EQ(r.has_value(), !c.error.has_value());
    if (r) {
      EXPECT_EQ(r->size(), c.keys);
      continue;
    }
    EXPECT_EQ(r.error().kind, *c.error);
    EXPECT_EQ(r.error().item, c.item);
  }

  using Items = std::vector<std::optional<uint64_t>>;
  EXPECT_EQ(parse_u64_list("1, 0 ,x,2", 3), (Items{1, 0, std::nullopt}));
  EXPECT_EQ(parse_u64_list("+2", 3), (Items{2}));
  EXPECT_EQ(parse_u64_list("", 3), (Items{std::nullopt}));
}

}  // namespace
}  // namespace vmr
