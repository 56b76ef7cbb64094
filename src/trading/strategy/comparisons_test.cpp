// The xorshift generator, and `compete`, `sweep` and `backtest` in process: compete with the clock
// fixed (it seeds the rounds), sweep on the synthetic pools and on a pool of the local node,
// backtest over pools with candle rings preloaded into the node.
#include "trading/strategy/comparisons.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/handler_run.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/text_forms.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/xorshift.hpp"

namespace vmr {
namespace {

using testing::b58;
using testing::contains_text;
using testing::fixture_key;
using testing::HandlerRun;
using testing::run_handler;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The outputs from seed 1 were computed once by an independent script of the published algorithm.
TEST(Xorshift, PublishedSequence) {
  uint64_t state = 1;
  // Each value is both the output of one step and the state the next step starts from, so an error
  // in one step also spoils those after it.
  const uint64_t expected[] = {1082269761ull, 1152992998833853505ull, 11177516664432764457ull,
                               17678023832001937445ull, 9659130143999365733ull};
  for (uint64_t e : expected) EXPECT_EQ(xorshift_next(state), e);
  EXPECT_EQ(state, 9659130143999365733ull);

  // Zero is a fixed point of the generator: shifting and xoring 0 gives 0 again, so a zero seed
  // would yield the same draw forever.
  uint64_t zero = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(xorshift_next(zero), 0u);
}

// Checks that both bounds are inclusive and that the range is low + draw % (high - low + 1). From
// this draw, 0..9 gives 1, 100..102 gives 100 and 65530..65535 gives 65533. The full 16-bit range
// needs a width of 65536, which 16 bits cannot hold; reversed bounds give the low argument back.
TEST(Xorshift, Range) {
  struct Case {
    uint16_t lo, hi, expected;
  };
  // Each from state 1, whose first output is 1082269761.
  const Case cases[] = {
      {0, 9, 1082269761 % 10},
      {100, 102, 100 + 1082269761 % 3},
      {65530, 65535, 65530 + 1082269761 % 6},
      {0, 65535, 1082269761 % 65536},
      {7, 7, 7},
      {9, 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi);
    uint64_t state = 1;
    EXPECT_EQ(xorshift_range(state, c.lo, c.hi), c.expected);
    // The step is taken either way.
    EXPECT_EQ(state, 1082269761u);
  }
}

// Picks the result lines out of the whole output by shape: two spaces, a name field of 16
// characters not starting with a space, then " wins=". The final line break is only looked at, not
// consumed, because the next result line needs it as its own first character.
std::vector<std::string> compete_lines(const std::string& err) {
  std::vector<std::string> out;
  static const std::regex kLine("\n(  [^ ].{15} wins=.*)(?=\n)");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), kLine); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Both sides run the same program on the same pools, so every round must tie and both lines must
// match to the last digit, whatever the pools were.
TEST(StrategyCompete, IdenticalPresetsTieEveryRound) {
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'321);
  const HandlerRun r =
      run_handler(strategy_compete, {"--a", "2hop", "--b", "2hop", "--rounds", "20"}, still);
  ASSERT_TRUE(r.result.has_value()) << r.err;
  EXPECT_TRUE(r.err.starts_with(
      "Strategy Competition: 2hop vs 2hop\n20 rounds, 1000000000 lamports input\n\nResults:\n"))
      << r.err;
  const std::vector<std::string> lines = compete_lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_TRUE(lines[0].starts_with("  2hop             wins=    0  avg_profit=")) << lines[0];
  // With equal wins the command reports a fixed 50%, not a computed share; here neither side has
  // won a round.
  EXPECT_TRUE(r.err.ends_with("\n  ties: 20\n\nWinner: TIE (50% win rate)\n")) << r.err;
}

// B's program fails in every round: its outcome is 0 and its profit always minus the amount.
TEST(StrategyCompete, AFailingSideLosesEveryRound) {
  // A is left at its default, 2hop. The words also pin two parsing rules: -a is the amount, and of
  // two --rounds the later one counts, so 6 rounds run, not 7.
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'321);
  const HandlerRun r =
      run_handler(strategy_compete,
                  {"--b", "dlmm-arb", "--rounds", "7", "-a", "3000000", "--rounds", "6"}, still);
  ASSERT_TRUE(r.result.has_value()) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("Strategy Competition: 2hop vs dlmm-arb\n6 rounds, 3000000 "
                        "lamports input\n\n"))
      << r.err;
  const std::vector<std::string> lines = compete_lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_TRUE(lines[0].starts_with("  2hop             wins=    6  avg_profit=")) << lines[0];
  // Six outcomes of 0 make six profits of -3,000,000. The mean square and the squared mean are
  // both 9 * 10^12, hence variance 0.
  EXPECT_EQ(lines[1], "  dlmm-arb         wins=    0  avg_profit=    -3000000  variance=0");
  EXPECT_TRUE(r.err.ends_with("\n  ties: 0\n\nWinner: 2hop (100% win rate)\n")) << r.err;
}

// Three profits of -9e18 sum past the signed 64-bit range; the mean and variance stay exact.
TEST(StrategyCompete, SumsOfLargeProfitsDoNotWrap) {
  // The profits add up to -2.7 * 10^19, while a signed 64-bit sum ends near -9.2 * 10^18. Each
  // square is 8.1 * 10^37, and three of them, 2.43 * 10^38, still fit an unsigned 128-bit sum,
  // whose limit is about 3.4 * 10^38.
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'321);
  const HandlerRun r = run_handler(
      strategy_compete,
      {"--a", "dlmm-arb", "--b", "dlmm-arb", "--rounds", "3", "--amount", "9000000000000000000"},
      still);
  ASSERT_TRUE(r.result.has_value()) << r.err;
  const std::vector<std::string> lines = compete_lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // The mean takes 20 characters in a column 12 wide: the width is a minimum, so the number is
  // printed whole and the rest of the line moves right.
  EXPECT_EQ(lines[0], "  dlmm-arb         wins=    0  avg_profit=-9000000000000000000  variance=0");
  EXPECT_TRUE(r.err.ends_with("\n  ties: 3\n\nWinner: TIE (50% win rate)\n")) << r.err;
}

// One round: its pool is drawn from the clock's milliseconds, and the profits are that pool's.
TEST(StrategyCompete, OneRoundIsThePoolDrawnFromTheSeed) {
  const int64_t seed = 1'700'000'000'777;
  const Context still = testing::with_still_time(testing::command_context(), seed);
  const uint64_t amount = 50'000'000'000;
  const HandlerRun r =
      run_handler(strategy_compete, {"--rounds", "1", "--amount", "50000000000"}, still);
  ASSERT_TRUE(r.result.has_value()) << r.err;

  // Repeats the command's own derivation step by step: same seed, same three draws in the same
  // order, same span and base. A change to the drawing in strategy_compete has to be made here as
  // well.
  uint64_t state = static_cast<uint64_t>(seed);
  const uint64_t r1 = xorshift_next(state), r2 = xorshift_next(state), r3 = xorshift_next(state);
  PoolSlotSpec pool{.reserve0 = r1 % 600'000'000'000 + 700'000'000'000,
                    .reserve1 = r2 % 600'000'000'000 + 700'000'000'000,
                    .amp = r3 % 200 + 10,
                    .fee_bps = 30,
                    .admin_pct = 50};
  pool.lp_supply = pool.reserve0 + pool.reserve1;
  std::vector<int64_t> profits;
  for (std::string_view name : {"2hop", "split-50-50"}) {
    // A new state for each preset, as in the command; reusing one would let the first preset's
    // trades change the second one's pool.
    VmState vm;
    reset_uniform_pool_state(vm, amount, pool);
    const VmResult result = strategy_simulate(vm, preset_program(*find_preset(name), amount, 0, 0));
    // The command would score a failure as output 0, which this test does not model, so both runs
    // must succeed for the profits below to be comparable.
    ASSERT_FALSE(result.failed);
    profits.push_back(static_cast<int64_t>(result.success.output - amount));
  }
  const std::vector<std::string> lines = compete_lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // After a single round the mean is the profit itself and the mean square its exact square, so
  // the variance has to be 0. If the two profits were equal, both lines would expect 0 wins.
  EXPECT_EQ(lines[0], fmt::format("  2hop             wins={:>5}  avg_profit={:>12}  variance=0",
                                  profits[0] > profits[1] ? 1 : 0, profits[0]));
  EXPECT_EQ(lines[1], fmt::format("  split-50-50      wins={:>5}  avg_profit={:>12}  variance=0",
                                  profits[1] > profits[0] ? 1 : 0, profits[1]));
}

// No fixed clock is needed, since each of these runs is refused before a pool is drawn. Comparing
// the whole output also shows that the title line is not printed ahead of a refusal.
TEST(StrategyCompete, Refusals) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"--a", "3hop"}, "Unknown preset A: 3hop\n"},
      {{"--b", "4hop", "--a", "2hop"}, "Unknown preset B: 4hop\n"},
      {{"--rounds", "0"}, "Error: --rounds must be at least 1.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const HandlerRun r = run_handler(strategy_compete, c.words);
    EXPECT_EQ(r.result, fail(Error::InvalidArgument));
    EXPECT_EQ(r.err, c.err);
  }
}

// 2^100 is far past 64 bits and must appear in full. The name has 18 characters in a field of 16,
// so it also shows that long names are neither cut nor padded.
TEST(StrategyCompete, VarianceBeyondSixtyFourBits) {
  testing::CapturedStderr err;
  print_compete_line("a-long-preset-name", 12, -5, i128{1} << 100);
  EXPECT_EQ(err.text,
            "  a-long-preset-name wins=   12  avg_profit=          -5  "
            "variance=1267650600228229401496703205376\n");
}

// Spelled out by hand rather than built with the command's format string, so a changed column
// width makes the tests fail.
constexpr std::string_view kSweepHeader =
    "     SOL             Input            Output      Slip          Fees  Net\n";

TEST(StrategySweep, RowsOnTheSyntheticPools) {
  // A malformed --amount is refused even though sweep goes through its own list of amounts and
  // does not use the option.
  const HandlerRun r = run_handler(strategy_sweep, {"--preset", "2hop", "--amount", "x9"});
  EXPECT_EQ(r.result, fail(Error::InvalidArgument));

  // --min-out is accepted but has no effect here: the expected rows below are computed without it.
  const HandlerRun ok = run_handler(strategy_sweep, {"-p", "2hop", "--min-out", "5"});
  ASSERT_TRUE(ok.result.has_value()) << ok.err;
  EXPECT_TRUE(ok.err.starts_with("Amount sweep: 2hop\n\n" + std::string(kSweepHeader) +
                                 std::string(72, '-') + "\n"))
      << ok.err;
  // Each row is the preset run for that amount on the synthetic pool state.
  int64_t best_net = std::numeric_limits<int64_t>::min();
  std::string best_label;
  for (const SweepAmount& amount : kSweepAmounts) {
    VmState vm;
    // The same reset that the command uses without --pool, repeated for each amount so that no row
    // starts from the previous row's balances.
    reset_synthetic_pool_state(vm, amount.lamports);
    const VmResult result =
        strategy_simulate(vm, preset_program(*find_preset("2hop"), amount.lamports, 0, 0));
    ASSERT_FALSE(result.failed);
    const uint64_t out = result.success.output;
    const uint64_t slip =
        out >= amount.lamports ? 0 : (amount.lamports - out) * 10'000 / amount.lamports;
    const auto net = static_cast<int64_t>(out - amount.lamports);
    const std::string row = fmt::format("{:>8}  {:>16}  {:>16}  {:>6}bp  {:>12}  {:>10}\n",
                                        amount.label, amount.lamports, out, slip,
                                        result.success.admin_fees + result.success.lp_fees, net);
    // The leading line break ties the match to the start of a line, so the row must be there
    // whole, padding included.
    EXPECT_TRUE(contains_text(ok.err, "\n" + row)) << row << ok.err;
    // Uses the same strict comparison as the command; with >= a tie would go to the later label
    // and the last line would no longer match.
    if (net > best_net) {
      best_net = net;
      best_label = amount.label;
    }
  }
  EXPECT_TRUE(
      ok.err.ends_with(fmt::format("\nOptimal: {} SOL ({} lamports)\n", best_label, best_net)))
      << ok.err;
}

// Failed rows alone do not fail the command. As no row replaces the starting values, the last line
// shows the first amount's label with the smallest signed 64-bit number.
TEST(StrategySweep, EveryAmountFails) {
  const HandlerRun r = run_handler(strategy_sweep, {"--preset", "dlmm-arb"});
  ASSERT_TRUE(r.result.has_value()) << r.err;
  std::string expected =
      "Amount sweep: dlmm-arb\n\n" + std::string(kSweepHeader) + std::string(72, '-') + "\n";
  for (const SweepAmount& amount : kSweepAmounts) {
    expected += fmt::format("{:>8}  {:>16}              FAIL         -             -  -\n",
                            amount.label, amount.lamports);
  }
  expected += "\nOptimal: 0.001 SOL (-9223372036854775808 lamports)\n";
  EXPECT_EQ(r.err, expected);
}

TEST(StrategySweep, Refusals) {
  const HandlerRun none = run_handler(strategy_sweep, {"--amount", "5"});
  EXPECT_EQ(none.result, fail(Error::InvalidArgument));
  EXPECT_EQ(none.err, "Error: --preset <name> required.\n");
  const HandlerRun unknown = run_handler(strategy_sweep, {"--preset", "3hop"});
  EXPECT_EQ(unknown.result, fail(Error::InvalidArgument));
  EXPECT_EQ(unknown.err, "Unknown preset: 3hop\n");
  // Help takes the same early exit as a refusal but carries success, so usage is printed and no
  // sweep runs.
  const HandlerRun help = run_handler(strategy_sweep, {"-h"});
  EXPECT_TRUE(help.result.has_value());
  EXPECT_TRUE(help.err.starts_with("USAGE:\n")) << help.err;
}

// Puts pool accounts into the local node and points the command's context at it, so the commands
// read them over RPC as they would on a real cluster. An account counts as the program's own only
// under the default owner; passing another key to preload makes a foreign one.
class StrategyPoolReplay : public ::testing::Test {
 protected:
  void preload(const Pubkey& address, const testing::AccountBuilder& account,
               const Pubkey& owner = default_program_id()) {
    node_.admin("accounts", testing::node_accounts_json(
                                {testing::node_account_json(address, owner, account.bytes())}));
  }
  Context context() { return testing::command_context(node_.url()); }
  // A pool whose candle rings are empty.
  static testing::AccountBuilder bare_pool(uint64_t balance0, uint64_t balance1) {
    testing::PoolFields f;
    f.balance0 = balance0;
    f.balance1 = balance1;
    // Makes slot 5 the newest hour and slot 6 the oldest; the slot numbers in the backtest tests
    // rest on this.
    f.hourly_index = 5;
    testing::AccountBuilder b = testing::pool_account(f);
    // Clears all 24 hourly slots, so a test sees only the candles it puts in itself.
    for (size_t slot = 0; slot < 24; ++slot) testing::put_candle(b, false, slot, {});
    return b;
  }
  testing::LocalNode& node_ = testing::LocalNode::instance();
};

// Every one of the seven amounts reads the pool again.
TEST_F(StrategyPoolReplay, SweepReadsThePoolsForEachAmount) {
  const Pubkey pool = fixture_key(0x81);
  preload(pool, bare_pool(1'000'000'000'000, 1'000'000'000'000));
  const HandlerRun r =
      run_handler(strategy_sweep, {"--preset", "roundtrip", "--pool", b58(pool)}, context());
  ASSERT_TRUE(r.result.has_value()) << r.err;
  EXPECT_EQ(count_of(r.err, "  slot 0: " + b58(pool) + " (bal0=1000000000000 "), 7u) << r.err;
  // Has to be checked before the second run, which sends further account reads to the same node.
  EXPECT_EQ(count_of(node_.log(), "getAccountInfo"), 7u);

  // A pool named but not there is said each time; the sweep is still shown, and then fails.
  const Pubkey absent = fixture_key(0x83);
  const HandlerRun short_of_one =
      run_handler(strategy_sweep,
                  {"--preset", "roundtrip", "--pool", b58(pool), "--pool", b58(absent)}, context());
  // The good pool does not make up for the absent one: one pool loaded out of two named is a
  // shortfall, and its error becomes the result after the full table has been printed.
  EXPECT_EQ(short_of_one.result, fail(Error::AccountNotFound)) << short_of_one.err;
  EXPECT_EQ(count_of(short_of_one.err, "  Account not found: " + b58(absent) + "\n"), 7u)
      << short_of_one.err;
  EXPECT_TRUE(contains_text(short_of_one.err, "\nOptimal: ")) << short_of_one.err;
}

// With every open at 0 the newest price is 0 as well, so this also covers the replacement of the
// reference price by 1. Empty hours show dashes even though the pool has balances, and they add
// nothing to the total.
TEST_F(StrategyPoolReplay, BacktestOfEmptyCandles) {
  const Pubkey pool = fixture_key(0x82);
  preload(pool, bare_pool(1'000'000'000, 2'000'000'000));
  const HandlerRun r = run_handler(strategy_backtest, {"--pool", b58(pool)}, context());
  ASSERT_TRUE(r.result.has_value()) << r.err;
  std::string expected =
      "Backtest: roundtrip over 24h candle history\nAmount: 1000000000\n\n"
      "  Hour      Balance0      Balance1        Output         P/L  Status\n" +
      std::string(72, '-') + "\n";
  for (int k = 0; k < 24; ++k) {
    const std::string label = k == 23 ? "now" : "-" + std::to_string(23 - k) + "h";
    expected +=
        fmt::format("{:>6}             -             -             -           -  empty\n", label);
  }
  expected += "\n0/24 hours profitable, total P/L: 0 lamports\n";
  EXPECT_EQ(r.err, expected);
}

// The newest candle (index 5) sets the price; the oldest is candle 6. Each hour rescales the
// second reserve to its candle's open over the newest's.
TEST_F(StrategyPoolReplay, BacktestOfMixedCandles) {
  const Pubkey missing = fixture_key(0x83), foreign = fixture_key(0x84), first = fixture_key(0x85),
               second = fixture_key(0x86);
  testing::AccountBuilder a = bare_pool(1'000'000'000'000, 10'000'000'000'000'000);
  // Against this newest open of 2,000,000, slot 6 gives the ratio 500,000 and a reserve of 5 *
  // 10^15, and slot 7 gives 1,500,000 and 1.5 * 10^16. Slot 8 gives 2 * 10^9, which would need 2 *
  // 10^19 and so ends at the largest u64.
  testing::put_candle(a, false, 5, {.open = 2'000'000});
  testing::put_candle(a, false, 6, {.open = 1'000'000});
  testing::put_candle(a, false, 7, {.open = 3'000'000});
  // So far above the newest price that the reserve saturates.
  testing::put_candle(a, false, 8, {.open = 4'000'000'000});
  preload(first, a);
  // Also a valid pool, but it is named after the first one and must not be used; its balances of 7
  // would show up in the rows.
  preload(second, bare_pool(7, 7));
  preload(foreign, bare_pool(9, 9), fixture_key(0x99));

  // Three candidates have to be passed over before the first good pool: a text made only of
  // characters that base58 leaves out, an address without an account, and a pool owned by another
  // program.
  const HandlerRun r =
      run_handler(strategy_backtest,
                  {"--pool", "0OIl", "--pool", b58(missing), "--pool", b58(foreign), "--pool",
                   b58(first), "--pool", b58(second), "--preset", "2hop", "--amount", "1000000"},
                  context());
  ASSERT_TRUE(r.result.has_value()) << r.err;
  EXPECT_TRUE(r.err.starts_with("Backtest: 2hop over 24h candle history\nAmount: 1000000\n\n"))
      << r.err;

  // Each hour of a price is the preset run on that hour's pool.
  int64_t total = 0;
  // Builds the expected row for one hour and also adds its profit to `total`, so it must be called
  // exactly once per priced hour and before the total is compared. A failed hour returns early and
  // adds nothing, as in the command.
  const auto hour_row = [&](std::string_view label, uint64_t reserve1) {
    PoolSlotSpec spec{.reserve0 = 1'000'000'000'000,
                      .reserve1 = reserve1,
                      .lp_supply = 3'000'000'000,
                      .amp = 100,
                      .fee_bps = 4,
                      .admin_pct = 50};
    VmState vm;
    reset_uniform_pool_state(vm, 1'000'000, spec);
    const VmResult result =
        strategy_simulate(vm, preset_program(*find_preset("2hop"), 1'000'000, 0, 0));
    if (result.failed) {
      return fmt::format("{:>6}  {:>12}  {:>12}          FAIL           -  error\n", label,
                         1'000'000'000'000, reserve1);
    }
    const auto pl = static_cast<int64_t>(result.success.output - 1'000'000);
    total += pl;
    return fmt::format("{:>6}  {:>12}  {:>12}  {:>12}  {:>10}  {}\n", label, 1'000'000'000'000,
                       reserve1, result.success.output, pl, pl >= 1 ? "PROFIT" : "loss");
  };
  const std::string oldest = hour_row("-23h", 5'000'000'000'000'000);
  const std::string next = hour_row("-22h", 15'000'000'000'000'000);
  const std::string saturated = hour_row("-21h", UINT64_MAX);
  const std::string now = hour_row("now", 10'000'000'000'000'000);
  // Checked as one block, which pins the order from oldest to newest as well as the rows; slot 9
  // has no candle, so "-20h" must follow as empty.
  EXPECT_TRUE(
      contains_text(r.err, "\n" + oldest + next + saturated +
                               "  -20h             -             -             -           -  "
                               "empty\n"))
      << r.err;
  EXPECT_TRUE(contains_text(r.err, "\n" + now + "\n0/24 hours profitable, total P/L: " +
                                       std::to_string(total) + " lamports\n"))
      << r.err;
  // Four of the 24 slots hold a price, which leaves 20 empty rows.
  EXPECT_EQ(count_of(r.err, "  empty\n"), 20u);
}

TEST_F(StrategyPoolReplay, BacktestRefusalsAndNothingToReplay) {
  const HandlerRun none = run_handler(strategy_backtest, {"--preset", "2hop"}, context());
  EXPECT_EQ(none.result, fail(Error::InvalidArgument));
  EXPECT_EQ(none.err, "Error: --pool <addr> required for backtest.\n");

  // "x" is no address, yet the preset is what gets reported: it is checked before any pool text is
  // looked at.
  const HandlerRun unknown =
      run_handler(strategy_backtest, {"--pool", "x", "--preset", "3hop"}, context());
  EXPECT_EQ(unknown.result, fail(Error::InvalidArgument));
  EXPECT_EQ(unknown.err, "Unknown preset: 3hop\n");

  // A program account that is no pool, one too short to be one, and another program's pool.
  const Pubkey other = fixture_key(0x87), shorter = fixture_key(0x88), foreign = fixture_key(0x89);
  preload(other, testing::AccountBuilder(1024).magic("FARMSWAP"));
  // One byte short of the 1024 bytes of a pool account, so it is turned down on length before
  // parsing.
  preload(shorter, bare_pool(1, 1).resize(1023));
  preload(foreign, bare_pool(1, 1), fixture_key(0x99));
  const HandlerRun nothing = run_handler(
      strategy_backtest, {"--pool", b58(other), "--pool", b58(shorter), "--pool", b58(foreign)},
      context());
  // Nothing to replay is no replay: the run fails with why the last pool was none.
  EXPECT_EQ(nothing.result, fail(Error::InvalidAccountData)) << nothing.err;
  // The title comes out before the pools are read, so it stays even on failure; the column header
  // and rule are printed only once a pool has been found.
  EXPECT_EQ(nothing.err,
            "Backtest: roundtrip over 24h candle history\nAmount: 1000000000\n\n"
            "No pools fetched.\n");
}

}  // namespace
}  // namespace vmr
