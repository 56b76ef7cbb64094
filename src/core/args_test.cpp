#include "core/args.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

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

TEST(OptionScan, OptionsAfterFixedPositions) {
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
      // A lenient scan takes a value even when it looks like an option.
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
TEST(OptionScan, EveryValueOfARepeatedOption) {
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

TEST(OptionScan, PositionalWordsAmongOptions) {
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
TEST(OptionScan, WordsInLineOrder) {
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

TEST(OptionScan, StrictMinimumsAreRefusedNotZeroed) {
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

// A strict number of a narrower or signed type, or a fraction: every value the option's own reader
// does not accept is refused as a bad unsigned one is.
bool reads_as_half(std::string_view word) { return word == "0.5"; }

TEST(OptionScan, StrictNumbersOfTheirOwnKind) {
  constexpr OptionSpec specs[] = {
      {"--width", OptionKind::StrictNumber, "-w", reads_as_number<uint16_t>},
      {"--ts-ms", OptionKind::StrictNumber, {}, reads_as_number<int64_t>},
      {"--share", OptionKind::StrictNumber, {}, reads_as_half},
  };
  struct Case {
    std::vector<std::string> words;
    std::string message;  // empty: accepted
    std::optional<uint16_t> width = std::nullopt;
    std::optional<int64_t> ts_ms = std::nullopt;
  };
  const std::vector<Case> cases = {
      {{"-w", "65535", "--ts-ms", "-1_000", "--share", "0.5"}, "", 65535, -1000},
      {{"--width", "65536"}, "Error: Invalid value for --width: '65536'\n"},
      {{"-w", "-1"}, "Error: Invalid value for --width: '-1'\n"},
      {{"--ts-ms", "9223372036854775808"},
       "Error: Invalid value for --ts-ms: '9223372036854775808'\n"},
      {{"--share", "1"}, "Error: Invalid value for --share: '1'\n"},
      // Only the first bad value is reported, even where a later one would replace it.
      {{"-w", "x", "--width", "7", "--ts-ms", "y"}, "Error: Invalid value for --width: 'x'\n"},
      // Without its value the option is no option.
      {{"--ts-ms", "5", "-w"}, "", std::nullopt, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = scan_options(words, 0, specs);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(r->number_as<uint16_t>("--width"), c.width);
    EXPECT_EQ(r->number_as<int64_t>("--ts-ms"), c.ts_ms);
  }
}

// A real number that is not negative, as a percentage or an amount of SOL is typed; the shared
// priority fee, an unsigned 64-bit decimal as the global flag's. Each refusal names the option.
TEST(OptionScan, UnsignedRealsAndThePriorityFee) {
  struct Case {
    std::string word;
    bool real;
  };
  const std::vector<Case> reals = {
      {"5", true},      {"0", true},    {"10.5", true}, {".5", true},   {"1e3", true},
      {"+2", true},     {"5%", false},  {"10k", false}, {"5m", false},  {"abc", false},
      {"-1", false},    {"-0", false},  {"", false},    {"inf", false}, {"nan", false},
      {"1e999", false}, {"1,5", false}, {" 5", false},
  };
  for (const Case& c : reals) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(reads_as_unsigned_real(c.word), c.real);
  }
  constexpr OptionSpec specs[] = {kPriorityFeeOption,
                                  {"--stop", OptionKind::StrictNumber, {}, reads_as_unsigned_real}};
  struct Scan {
    std::vector<std::string> words;
    std::string message;  // empty: accepted
  };
  const std::vector<Scan> scans = {
      {{"--priority-fee", "+5_000", "--stop", "2.5"}, ""},
      {{"--priority-fee", "abc"}, "Error: Invalid value for --priority-fee: 'abc'\n"},
      {{"--priority-fee", "-5"}, "Error: Invalid value for --priority-fee: '-5'\n"},
      {{"--priority-fee", "18446744073709551616"},
       "Error: Invalid value for --priority-fee: '18446744073709551616'\n"},
      {{"--stop", "5%"}, "Error: Invalid value for --stop: '5%'\n"},
  };
  const SendingCommand command{"vmr x"};
  for (const Scan& c : scans) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = scan_send_options(words, 0, specs, command);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(send_flags(*r).priority_fee, 5000u);
    EXPECT_EQ(r->value("--stop"), "2.5");
  }
}

// A URL option takes an address the program may open, or refuses the word with the option named,
// in the plain scan and the sending scan alike.
TEST(OptionScan, UrlOptionsTakeOnlyAddressesToOpen) {
  constexpr OptionSpec specs[] = {
      {"--rpc", OptionKind::Url, "--url"},
      {"--relay", OptionKind::RelayUrl},
  };
  const std::string http = ". Must start with http:// or https://\n";
  const std::string controls = ". Must not contain spaces or control characters\n";
  struct Case {
    std::vector<std::string> words;
    std::string message;  // empty: accepted
    std::optional<std::string_view> rpc = std::nullopt;
    std::optional<std::string_view> relay = std::nullopt;
  };
  const std::vector<Case> cases = {
      {{"--url", "HTTP://h/", "--relay", "WSS://r/x"}, "", "HTTP://h/", "WSS://r/x"},
      {{"--rpc", "file:///etc/hostname"}, "Error: Invalid --rpc URL 'file:///etc/hostname'" + http},
      // The option is named as it was typed.
      {{"--url", "ftp://127.0.0.1:7005/"},
       "Error: Invalid --url URL 'ftp://127.0.0.1:7005/'" + http},
      {{"--rpc", "http://h/\x1b]0;PWNED\x07"},
       "Error: Invalid --rpc URL 'http://h/\\x1b]0;PWNED\\x07'" + controls},
      {{"--rpc", "http://h/a b"}, "Error: Invalid --rpc URL 'http://h/a b'" + controls},
      {{"--relay", "https://r/"},
       "Error: Invalid --relay URL 'https://r/'. Must start with ws:// or wss://\n"},
      {{"--relay", "ws://u:SECRETPW@127.0.0.1:7999/x"},
       "Error: Invalid --relay URL 'ws://***@127.0.0.1:7999/x': the relay URL must not carry a "
       "user "
       "name or password\n"},
      // Every occurrence is checked, even one that a later occurrence would overwrite.
      {{"--rpc", "ftp://x", "--rpc", "http://h/"}, "Error: Invalid --rpc URL 'ftp://x'" + http},
      // Without its value the option is no option.
      {{"--relay", "ws://r/", "--rpc"}, "", std::nullopt, "ws://r/"},
  };
  const SendingCommand sending{"vmr rh send"};
  for (const Case& c : cases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(trace_of(c.words) + (strict ? "(sending)" : ""));
      if (strict && c.words.size() % 2 == 1) continue;  // a sending scan refuses a lone option
      CapturedStderr err;
      auto words = words_of(c.words);
      auto r = strict ? scan_send_options(words, 0, specs, sending) : scan_options(words, 0, specs);
      if (!accepted_as_expected(r, err.text, c.message)) continue;
      EXPECT_EQ(r->value("--rpc"), c.rpc);
      EXPECT_EQ(r->value("--relay"), c.relay);
    }
  }
}

// An option of two words takes both, whatever they look like, and only when both follow it.
TEST(OptionScan, ValuePairsTakeTwoWords) {
  constexpr OptionSpec specs[] = {
      {"--tag", OptionKind::ValuePair},
      {"--reply-to", OptionKind::Value},
  };
  using Pair = std::pair<std::string_view, std::string_view>;
  struct Case {
    std::vector<std::string> words;
    bool strict;
    std::string message;  // empty: accepted
    std::vector<Pair> in_order = {};
    std::vector<std::string_view> tags = {};
  };
  const std::vector<Case> cases = {
      {{"--tag", "t", "/defi/", "--reply-to", "R", "--tag", "k", "-"},
       true,
       "",
       {{"--tag", "t"}, {"--tag", "/defi/"}, {"--reply-to", "R"}, {"--tag", "k"}, {"--tag", "-"}},
       {"t", "/defi/", "k", "-"}},
      // A sending scan takes no word that reads as an option, as either word ...
      {{"--tag", "k", "--reply-to"},
       true,
       "Error: option '--tag' for 'vmr chan sign' needs a value\n"},
      {{"--tag", "--reply-to", "R"},
       true,
       "Error: option '--tag' for 'vmr chan sign' needs a value\n"},
      // ... where a lenient scan takes them whatever they look like.
      {{"--tag", "k", "--reply-to"},
       false,
       "",
       {{"--tag", "k"}, {"--tag", "--reply-to"}},
       {"k", "--reply-to"}},
      // One word short: no option, so the scan words it as one without its value ...
      {{"--tag", "t"}, true, "Error: option '--tag' for 'vmr chan sign' needs a value\n"},
      {{"--reply-to", "R", "--tag"},
       true,
       "Error: option '--tag' for 'vmr chan sign' needs a value\n"},
      // ... and a lenient scan leaves it to the positional words.
      {{"--tag", "t"}, false, "", {{"", "--tag"}, {"", "t"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = c.strict ? scan_send_options(words, 0, specs, {"vmr chan sign"}, PositionalWords::Any)
                      : scan_options(words, 0, specs, PositionalWords::Any);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    std::vector<Pair> got;
    for (const ScannedWord& w : r->in_line_order()) got.emplace_back(w.option, w.word);
    EXPECT_EQ(got, c.in_order);
    const auto tags = r->values("--tag");
    EXPECT_EQ(std::vector<std::string_view>(tags.begin(), tags.end()), c.tags);
    EXPECT_EQ(r->value("--tag"),
              c.tags.empty() ? std::nullopt : std::optional<std::string_view>(c.tags.back()));
  }
}

TEST(OptionScan, PerTokenMinimums) {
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

// A sending subcommand's scan leaves no word without a meaning: whatever its table does not take
// is refused, naming the subcommand, before anything else happens.
TEST(OptionScan, SendingScanRefusesWordsItDoesNotKnow) {
  constexpr OptionSpec kNoDryRun[] = {
      {"--keypair", OptionKind::Value, "-k"},
      {"--min-out", OptionKind::StrictNumber},
      {"--min", OptionKind::PerTokenMinimum},
  };
  constexpr OptionSpec kWithDryRun[] = {
      {"--keypair", OptionKind::Value},
      {"--dry-run", OptionKind::Flag},
  };
  const std::string name = "vmr lottery enter";
  const std::string no_dry_run = "Error: 'vmr lottery enter' has no --dry-run; nothing was sent\n";
  auto unknown = [](std::string_view w) {
    return "Error: unknown option '" + std::string(w) + "' for 'vmr lottery enter'\n";
  };
  auto unexpected = [](std::string_view w) {
    return "Error: unexpected word '" + std::string(w) + "' for 'vmr lottery enter'\n";
  };
  auto needs_value = [](std::string_view w) {
    return "Error: option '" + std::string(w) + "' for 'vmr lottery enter' needs a value\n";
  };
  constexpr size_t kAnyCount = std::numeric_limits<size_t>::max();
  struct Case {
    std::vector<std::string> words;  // the first two are fixed positional words under Skip
    std::span<const OptionSpec> specs;
    PositionalWords mode;
    size_t max_positional;
    std::string message;  // empty: accepted
    std::vector<std::string_view> positional = {};
    std::optional<std::string_view> keypair = std::nullopt;
  };
  const std::vector<Case> cases = {
      {{"L", "5"}, kNoDryRun, PositionalWords::Skip, kAnyCount, ""},
      {{"L", "5", "-k", "k.json"}, kNoDryRun, PositionalWords::Skip, kAnyCount, "", {}, "k.json"},
      // A word that reads as an option is no value: the option before it stands without one.
      {{"L", "5", "--keypair", "--dry-run"},
       kNoDryRun,
       PositionalWords::Skip,
       kAnyCount,
       needs_value("--keypair")},
      {{"L", "5", "--dry-run"}, kNoDryRun, PositionalWords::Skip, kAnyCount, no_dry_run},
      {{"L", "5", "-k", "k.json", "--dry-run"},
       kNoDryRun,
       PositionalWords::Skip,
       kAnyCount,
       no_dry_run},
      {{"L", "5", "--dryrun"}, kNoDryRun, PositionalWords::Skip, kAnyCount, unknown("--dryrun")},
      {{"L", "5", "-x"}, kNoDryRun, PositionalWords::Skip, kAnyCount, unknown("-x")},
      // Only the first word it does not know is reported.
      {{"L", "5", "--x", "--dry-run"}, kNoDryRun, PositionalWords::Skip, kAnyCount, unknown("--x")},
      // Words past the fixed positional ones, a negative number and an empty word included.
      {{"L", "5", "dry-run"}, kNoDryRun, PositionalWords::Skip, kAnyCount, unexpected("dry-run")},
      {{"L", "5", "-5"}, kNoDryRun, PositionalWords::Skip, kAnyCount, unexpected("-5")},
      {{"L", "5", ""}, kNoDryRun, PositionalWords::Skip, kAnyCount, unexpected("")},
      {{"L", "5", "--keypair"},
       kNoDryRun,
       PositionalWords::Skip,
       kAnyCount,
       needs_value("--keypair")},
      {{"L", "5", "--min3"}, kNoDryRun, PositionalWords::Skip, kAnyCount, needs_value("--min3")},
      // The table's own refusals stay as they are.
      {{"L", "5", "--min-out", "x"},
       kNoDryRun,
       PositionalWords::Skip,
       kAnyCount,
       "Error: Invalid value for --min-out: 'x'\n"},
      {{"L", "5", "--min9", "1"},
       kNoDryRun,
       PositionalWords::Skip,
       kAnyCount,
       "Error: max 8 tokens (--min0 to --min7)\n"},
      {{"L", "5", "--dry-run", "--keypair", "k"},
       kWithDryRun,
       PositionalWords::Skip,
       kAnyCount,
       "",
       {},
       "k"},
      // Positional words among the options, up to the subcommand's count.
      {{"P", "--dry-run", "Q"}, kWithDryRun, PositionalWords::NoDash, 2, "", {"P", "Q"}},
      {{"P", "--dry-run", "Q", "R"}, kWithDryRun, PositionalWords::NoDash, 2, unexpected("R")},
      {{"P", "-5"}, kWithDryRun, PositionalWords::NoDash, 2, unexpected("-5")},
      {{"P", "--x"}, kWithDryRun, PositionalWords::NoDash, 2, unknown("--x")},
      {{"A", "B", "C", "D"},
       kWithDryRun,
       PositionalWords::NoDash,
       kAnyCount,
       "",
       {"A", "B", "C", "D"}},
      // Under Any a negative number and a lone dash are positional, an option word is not.
      {{"A", "-5", "-", "--dry-run"}, kWithDryRun, PositionalWords::Any, 3, "", {"A", "-5", "-"}},
      {{"A", "--foo"}, kWithDryRun, PositionalWords::Any, 3, unknown("--foo")},
      {{"A", "--dry-run"}, kNoDryRun, PositionalWords::Any, 3, no_dry_run},
      {{"A", "--keypair"}, kWithDryRun, PositionalWords::Any, 3, needs_value("--keypair")},
      {{"A", "B"}, kWithDryRun, PositionalWords::Any, 1, unexpected("B")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    const size_t start = c.mode == PositionalWords::Skip ? 2 : 0;
    auto r = scan_send_options(words, start, c.specs, {name, c.max_positional}, c.mode);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(r->positional(), c.positional);
    EXPECT_EQ(r->value("--keypair"), c.keypair);
  }
}

// A sending scan takes no word that reads as an option as an option's value, whatever the kind of
// option: `--priority-fee --dry-run` would otherwise send without the dry run. A negative number
// and a lone "-" are values.
TEST(OptionScan, SendingScanTakesNoOptionAsAValue) {
  constexpr OptionSpec specs[] = {
      {"--keypair", OptionKind::Value, "-k"},
      {"--min-out", OptionKind::StrictNumber},
      {"--bin", OptionKind::StrictNumber, {}, reads_as_number<int32_t>},
      {"--rpc", OptionKind::Url},
      {"--relay", OptionKind::RelayUrl},
      {"--min", OptionKind::PerTokenMinimum},
      {"--dry-run", OptionKind::Flag},
      {"--help", OptionKind::Stop, "-h"},
  };
  auto needs_value = [](std::string_view w) {
    return "Error: option '" + std::string(w) + "' for 'vmr pool swap' needs a value\n";
  };
  struct Case {
    std::vector<std::string> words;
    std::string message;  // empty: accepted
    std::optional<std::string_view> keypair = std::nullopt;
  };
  const std::vector<Case> cases = {
      // Each kind of value option, before the dry run, another option of the table, an unknown
      // option, a bare "--", a request for help, and an option of another command.
      {{"--keypair", "--dry-run"}, needs_value("--keypair")},
      {{"-k", "--dry-run"}, needs_value("-k")},
      {{"-k", "-k", "k.json"}, needs_value("-k")},
      {{"--keypair", "--x"}, needs_value("--keypair")},
      {{"--keypair", "--"}, needs_value("--keypair")},
      {{"--keypair", "-h"}, needs_value("--keypair")},
      {{"--keypair", "-n", "devnet"}, needs_value("--keypair")},
      {{"--min-out", "--dry-run"}, needs_value("--min-out")},
      {{"--bin", "--dry-run"}, needs_value("--bin")},
      {{"--rpc", "--dry-run"}, needs_value("--rpc")},
      {{"--relay", "--dry-run"}, needs_value("--relay")},
      {{"--min0", "--dry-run"}, needs_value("--min0")},
      // The first word without a meaning is the one refused, words before it being checked.
      {{"--min-out", "x", "--keypair", "--dry-run"}, "Error: Invalid value for --min-out: 'x'\n"},
      {{"--dry-run", "--keypair", "-.5"}, needs_value("--keypair")},
      // A negative number and a lone "-" stay values, refused only by the option's own rule.
      {{"--keypair", "-", "--dry-run"}, "", "-"},
      {{"-k", "-5"}, "", "-5"},
      {{"-k", "-1.5"}, "", "-1.5"},
      {{"--bin", "-5", "--dry-run"}, ""},
      {{"--min-out", "-5"}, "Error: Invalid value for --min-out: '-5'\n"},
      {{"--min2", "-5"}, "Invalid min amount: -5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = scan_send_options(words, 0, specs, {"vmr pool swap"});
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(r->value("--keypair"), c.keypair);
  }
}

// Every scan words its refusal of an option without its value the same way. After a key pair's
// option, a word that begins with one dash and is longer than a flag was probably its path, and
// it is said how to write one; "-k" after the subcommand word of a command that reads only
// "--keypair" is the global flag, and its place is said.
TEST(OptionScan, RefusalsSayWhatWasRefusedAndHowToWriteIt) {
  constexpr OptionSpec specs[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};
  constexpr OptionSpec with_k[] = {kKeypairOrKOption, kDryRunOption};
  const std::string hint = "  a path that begins with '-' is written ./-user.json\n";
  const std::string needs = "Error: option '--keypair' for 'vmr pool swap' needs a value\n";
  const std::string late_k = "Error: '-k' is a global flag: put it before the command word, e.g. ";
  struct Case {
    std::vector<std::string> words;
    std::span<const OptionSpec> specs;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--keypair", "-user.json"}, specs, needs + hint},
      {{"--keypair", "-user.json", "--dry-run"}, specs, needs + hint},
      // A flag, a long option, or an option of the table is not taken for a path.
      {{"--keypair", "-x"}, specs, needs},
      {{"--keypair", "--user.json"}, specs, needs},
      {{"--keypair", "--dry-run"}, specs, needs},
      // Only a path's option says so.
      {{"--priority-fee", "-user.json"},
       specs,
       "Error: option '--priority-fee' for 'vmr pool swap' needs a value\n"},
      {{"-k", "-user.json"},
       with_k,
       "Error: option '-k' for 'vmr pool swap' needs a value\n" + hint},
      {{"-k", "key.json"}, specs, late_k + "vmr -k key.json pool swap\n"},
      {{"--dry-run", "-k"}, specs, late_k + "vmr -k pool swap\n"},
      {{"-k", "--dry-run"}, specs, late_k + "vmr -k pool swap\n"},
      // Where the command signs with no key-pair file, "-k" is an unknown option.
      {{"-k", "key.json"},
       std::span<const OptionSpec>(specs).subspan(1),
       "Error: unknown option '-k' for 'vmr pool swap'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    CapturedStderr err;
    auto words = words_of(c.words);
    auto r = scan_send_options(words, 0, c.specs, {"vmr pool swap"});
    accepted_as_expected(r, err.text, c.message);
  }
  // The global flags' own refusal, without a command, and a path written so no scan takes it for
  // an option.
  {
    CapturedStderr err;
    print_option_needs_value("--keypair", {}, "-user.json");
    print_option_needs_value("--password");
    EXPECT_EQ(err.text, "Error: option '--keypair' needs a value\n" + hint +
                            "Error: option '--password' needs a value\n");
  }
  EXPECT_EQ(dash_safe_path("-user.json"), "./-user.json");
  EXPECT_EQ(dash_safe_path("/k/id.json"), "/k/id.json");
  EXPECT_EQ(dash_safe_path("-"), "-");
  EXPECT_EQ(dash_safe_path("-1.json"), "-1.json");
}

// A lenient scan passes over an option of its table that stands without its value, and says which
// one did, so that a subcommand that must not run without it can refuse it.
TEST(OptionScan, ALenientScanSaysWhichOptionStoodWithoutItsValue) {
  constexpr OptionSpec specs[] = {{"--password", OptionKind::Value}, {"--all", OptionKind::Flag}};
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string_view> without_value;
  };
  const std::vector<Case> cases = {
      {{"main", "--password"}, "--password"},
      {{"--password", "pw", "--all"}, std::nullopt},
      {{"--all"}, std::nullopt},
      {{"--password", "--password"}, std::nullopt},
      {{"--password", "pw", "--password"}, "--password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    auto r = scan_options(words, 0, specs, PositionalWords::Any);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->without_value(), c.without_value);
  }
}

// Of a pair of switches the last one given wins; a switch word a lenient scan takes as a value
// does not count (a sending scan refuses it as no value).
TEST(OptionScan, LastOfASwitchPair) {
  constexpr OptionSpec specs[] = {
      {"--enable", OptionKind::Flag},
      {"--disable", OptionKind::Flag},
      {"--keypair", OptionKind::Value},
  };
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string_view> last;
    bool strict = true;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--keypair", "k"}, std::nullopt},
      {{"--enable", "--disable"}, "--disable"},
      {{"--disable", "--enable"}, "--enable"},
      {{"--disable", "--enable", "--disable"}, "--disable"},
      {{"--enable", "--keypair", "--disable"}, "--enable", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    auto r = c.strict ? scan_send_options(words, 0, specs, {"vmr ml config"})
                      : scan_options(words, 0, specs);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->last_of({"--enable", "--disable"}), c.last);
  }
}

// The lenient scan of a read-only subcommand still skips what it does not know.
TEST(OptionScan, PlainScanStillSkipsUnknownWords) {
  constexpr OptionSpec specs[] = {{"--keypair", OptionKind::Value}};
  const std::vector<std::string> words = {"P", "--dry-run", "--x", "extra", "--keypair"};
  CapturedStderr err;
  auto view = words_of(words);
  auto r = scan_options(view, 1, specs);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(err.text, "");
  EXPECT_FALSE(r->has("--keypair"));
}

bool is_small_number(std::string_view word) {
  auto n = parse_decimal<uint64_t>(word);
  return n && *n >= 2 && *n <= 50;
}

// An option whose value may be left out takes the next word only when that word is one.
TEST(OptionScan, OptionalValueTakesOnlyAnAcceptedWord) {
  constexpr OptionSpec specs[] = {
      {"--ma", OptionKind::OptionalValue, {}, is_small_number},
      {"--live", OptionKind::Flag, "-l"},
  };
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string_view> value;  // of --ma
    std::vector<std::string_view> positional;
  };
  const std::vector<Case> cases = {
      {{"P", "--ma", "20"}, "20", {"P"}},         {{"P", "--ma"}, "--ma", {"P"}},  // last: alone
      {{"--ma", "70", "P"}, "--ma", {"70", "P"}},  // out of range: the word stays positional
      {{"--ma", "-l", "9"}, "--ma", {"9"}},        // a flag after it is no value
      {{"--ma", "5", "--ma"}, "--ma", {}},         // the last occurrence wins
      {{"--ma", "--ma", "7"}, "7", {}},           {{"P"}, std::nullopt, {"P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    auto r = scan_options(words, 0, specs, PositionalWords::NoDash);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value("--ma"), c.value);
    EXPECT_EQ(r->positional(), c.positional);
  }
}

// A stop word ends the scan: what stands after it is neither taken nor refused.
TEST(OptionScan, StopWordEndsTheScan) {
  constexpr OptionSpec specs[] = {
      {"--help", OptionKind::Stop, "-h"},
      {"--port", OptionKind::Value, "-p"},
      {"--min-out", OptionKind::StrictNumber},
  };
  struct Case {
    std::vector<std::string> words;
    bool strict;
    bool help;
    std::optional<std::string_view> port;
    std::vector<std::string_view> positional;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{"-p", "1", "-h", "-p", "2", "x"}, false, true, "1", {}, ""},
      {{"x", "--help", "y"}, false, true, std::nullopt, {"x"}, ""},
      {{"--port", "--help"}, false, false, "--help", {}, ""},  // a value is taken as it is
      {{"-h", "--min-out", "abc"}, false, true, std::nullopt, {}, ""},
      {{"--min-out", "abc", "-h"},
       false,
       false,
       std::nullopt,
       {},
       "Error: Invalid value for --min-out: 'abc'\n"},
      {{"--help", "--bogus"}, true, true, std::nullopt, {}, ""},
      {{"--bogus", "--help"},
       true,
       false,
       std::nullopt,
       {},
       "Error: unknown option '--bogus' for 'vmr demo'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words));
    auto words = words_of(c.words);
    CapturedStderr err;
    auto r = c.strict ? scan_send_options(words, 0, specs, {"vmr demo"})
                      : scan_options(words, 0, specs, PositionalWords::Any);
    if (!accepted_as_expected(r, err.text, c.message)) continue;
    EXPECT_EQ(r->has("--help"), c.help);
    EXPECT_EQ(r->value("--port"), c.port);
    EXPECT_EQ(r->positional(), c.positional);
  }
}

// A value read as a narrower or signed number: absent, not a number or out of range gives nothing.
TEST(OptionScan, NumberAsAType) {
  constexpr OptionSpec specs[] = {{"--n", OptionKind::Value}};
  struct Case {
    std::string value;
    std::optional<uint16_t> as_u16;
    std::optional<int64_t> as_i64;
  };
  const Case cases[] = {
      {"65535", 65535, 65535}, {"65536", std::nullopt, 65536},    {"-5", std::nullopt, -5},
      {"1_000", 1000, 1000},   {"x", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<std::string> line = {"--n", c.value};
    auto words = words_of(line);
    auto r = scan_options(words, 0, specs);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->number_as<uint16_t>("--n"), c.as_u16);
    EXPECT_EQ(r->number_as<int64_t>("--n"), c.as_i64);
  }
  const std::vector<std::string_view> none;
  EXPECT_EQ(scan_options(none, 0, specs)->number_as<uint8_t>("--n"), std::nullopt);
}

// The required-address opening: the subcommand's own texts and results, whichever way it refuses.
TEST(AddressWord, MissingAndInvalidWordsAreRefusedInTheSubcommandsWords) {
  constexpr std::string_view kAddress = "11111111111111111111111111111111";
  const AddressWording usage_error{
      .missing = "Error: Farm address required\n",
      .usage = "Usage: vmr farm claim <farm>\n",
      .invalid = {"Error: Invalid farm address '{word}'\n", Error::InvalidAddress}};
  const AddressWording usage_only{
      .usage = "Usage: vmr lottery show <lottery_address>\n",
      .invalid = {"Invalid lottery address: {word}\n", Error::InvalidArgument}};
  const AddressWording usage_asked{
      .missing = "Error: Pool address required\n",
      .usage = "Usage: vmr pool twap <pool> [window]\n",
      .missing_error = std::nullopt,
      .invalid = {"Error: Invalid pool address\n", Error::InvalidAddress}};
  struct Case {
    const AddressWording* wording;
    std::vector<std::string> words;
    std::string err;
    std::optional<Error> error;  // of the subcommand's result; none: success or the address
    bool address;                // the word was taken
  };
  const std::vector<Case> cases = {
      {&usage_error,
       {},
       "Error: Farm address required\nUsage: vmr farm claim <farm>\n",
       Error::MissingArgument,
       false},
      {&usage_error,
       {"0OIl", "x"},
       "Error: Invalid farm address '<not an address: 4 characters>'\n",
       Error::InvalidAddress,
       false},
      {&usage_error, {std::string(kAddress), "--dry-run"}, "", std::nullopt, true},
      {&usage_only,
       {},
       "Usage: vmr lottery show <lottery_address>\n",
       Error::MissingArgument,
       false},
      {&usage_only,
       {""},
       "Invalid lottery address: <not an address: 0 characters>\n",
       Error::InvalidArgument,
       false},
      {&usage_asked,
       {},
       "Error: Pool address required\nUsage: vmr pool twap <pool> [window]\n",
       std::nullopt,
       false},
      {&usage_asked, {"{word}"}, "Error: Invalid pool address\n", Error::InvalidAddress, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.words) + c.err);
    auto words = words_of(c.words);
    CapturedStderr err;
    const AddressWord got = required_address_word(words, *c.wording);
    EXPECT_EQ(err.text, c.err);
    ASSERT_EQ(got.has_value(), c.address);
    if (got) {
      EXPECT_EQ(to_base58(*got), kAddress);
    } else if (c.error) {
      ASSERT_FALSE(got.error().has_value());
      EXPECT_EQ(got.error().error(), *c.error);
    } else {
      EXPECT_TRUE(got.error().has_value());  // ends with success
    }
  }
}

}  // namespace
}  // namespace vmr
