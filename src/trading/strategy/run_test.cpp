/*
 * Drives strategy_run in process and judges it by its result, its captured stderr, the waits it
 * asked for and the requests it made. The clock is fixed and the sleeper only records, so ticks
 * take no real time and the candle request has a predictable time range. Most trades are made to
 * fail on a missing pool, which leaves a countable line for each tick that traded. The last test
 * instead runs the exec driver against a local node, as a dry run and as a live run that is
 * declined.
 */
#include "trading/strategy/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/cli_case.hpp"
#include "support/command_context.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/piped_stdin.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"
#include "trading/flybrain/candle_series_for_tests.hpp"
#include "trading/flybrain/weights_file.hpp"

namespace vmr::testing {
namespace {

// Holds a copy of the captured text, so it can be read after the capture has ended.
struct RunOutcome {
  CommandResult result;
  std::string err;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t occurrences_in(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Words that make every trading tick fail at once (exec wants a pool), so a tick's trade is seen
// without a chain.
const std::vector<std::string> kFailingTrade = {"--preset", "2hop", "--amount", "5"};
// The exec driver's refusal and the loop's report of it, as one piece: a match shows that the tick
// reached exec and that its error came back to the loop.
constexpr std::string_view kFailingTradeLine =
    "Error: --pool <addr> required (at least one).\n  tick failed: InvalidArgument\n";

// Gives each test its own working directory and a `run` helper with the clock, sleeper and
// settings in place. Waits gather in `sleeps_` over all runs of a test, so a test that checks a
// second run's waits must clear them first.
class StrategyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    // A new directory for each test keeps files saved under relative paths, such as a brain's
    // weights, from being met by the next test.
    std::filesystem::current_path(make_temp_dir());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  RunOutcome run(std::vector<std::string> words, std::optional<std::string> rpc = std::nullopt,
                 std::optional<std::string> keypair = std::nullopt) {
    // The views point into `words`, which this function owns until it returns, so they hold for
    // the whole run.
    const std::vector<std::string_view> views(words.begin(), words.end());
    CapturedStderr err;
    Context ctx = command_context_with(settings_, rpc, keypair);
    // This instant ends the candle range; TheBrainGatesEachTick relies on it for the times in the
    // request body.
    ctx.set_clock([] { return int64_t{1'750'000'000'000}; });
    ctx.set_sleeper([this](uint64_t ms) { sleeps_.push_back(ms); });
    CommandResult result = strategy_run(ctx, views);
    return {result, err.text};
  }

  // A saved model whose weights are `value` on every cell of `action`'s row: its margin is
  // `value` for any input.
  static void save_brain(FlyAction action, float value, std::string_view coin = "BTC",
                         std::string_view interval = "1h") {
    // Only the chosen action's row is overwritten; the rest of the model stays as
    // flybrain_init_projection made it. A failed ASSERT in this helper leaves the helper alone,
    // not the calling test.
    FlyModel model = flybrain_init_projection(kFlySeed);
    model.weights[static_cast<size_t>(action)].fill(value);
    ASSERT_TRUE(flybrain_save_weights(model, *flybrain_weights_path(coin, interval)));
  }

  // Scripts `count` replies, one by default, which serves a single brain tick because each tick
  // fetches its candles anew.
  void candles_reply(size_t n, int count = 1) {
    service_.script(ScriptedReply{.method = "POST",
                                  .path = "/hl/info",
                                  .body = fly_candles_json(fly_trend_candles(n)),
                                  .count = count});
  }

  std::filesystem::path old_cwd_;
  std::vector<uint64_t> sleeps_;
  ServiceStandIn& service_ = ServiceStandIn::instance();
  // The market data's default address is on the stand-in.
  const Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
};

TEST_F(StrategyRun, OptionRefusalsStopBeforeTheFirstTick) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // The cases cover each place that can refuse: an option standing last, a value that does not
  // fit, the market text checks, and the words meant for exec. 4294967296 is the first number too
  // large for the tick limit's 32 bits.
  const std::vector<Case> cases = {
      {{"--brain"}, "Error: --brain requires a name (fly).\n"},
      {{"--brain", "ant"}, "Error: unknown --brain 'ant' (only 'fly').\n"},
      {{"--brain", "fly", "--brain-coin"}, ""},
      {{"--brain-interval"}, ""},
      {{"--brain-min-margin"}, ""},
      {{"--brain-min-margin", "abc"}, "Error: invalid --brain-min-margin: abc\n"},
      {{"--brain-min-margin", "nan"}, "Error: invalid --brain-min-margin: nan\n"},
      {{"--brain-min-margin", "1e999"}, "Error: invalid --brain-min-margin: 1e999\n"},
      {{"--interval"}, "Error: --interval requires a value in seconds.\n"},
      {{"--interval", "-1"}, "Error: invalid --interval value: -1\n"},
      {{"--max-iters"}, "Error: --max-iters requires a value.\n"},
      {{"--max-iters", "4294967296"}, "Error: invalid --max-iters value: 4294967296\n"},
      {{"--brain", "fly", "--brain-coin", "../x"},
       "Error: invalid --brain-coin '../x' (1 to 16 ASCII letters and digits)\n"},
      {{"--brain", "fly", "--brain-interval", "1h\""},
       "Error: invalid --brain-interval '1h\"' (1 to 16 ASCII letters and digits)\n"},
      // Exec words every tick would refuse.
      {{"--max-iters", "1"}, "Error: --preset <name> required.\n"},
      {{"--preset", "2hop", "--amount", "lots"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    const RunOutcome out = run(c.words);
    EXPECT_EQ(out.result, fail(Error::InvalidArgument));
    // The whole text is compared, so a start line or a tick header printed ahead of the refusal
    // would fail the case.
    EXPECT_EQ(out.err, c.message);
  }
  EXPECT_TRUE(service_.requests().empty());
}

// Words that exec's option table does not take would fail every tick (and a loop without
// --max-iters for ever): they are refused once, in exec's words, before the first tick.
TEST_F(StrategyRun, ExecWordsOutsideItsTableStopBeforeTheFirstTick) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // These words pass strategy_parse_options and have a preset, so it is strategy_check_exec_words
  // that must stop them.
  const std::vector<Case> cases = {
      {{"--preset", "2hop", "--amount", "5", "--frob"},
       "Error: unknown option '--frob' for 'vmr strategy run'\n"},
      {{"--preset", "2hop", "--slippage", "5"},
       "Error: unknown option '--slippage' for 'vmr strategy run'\n"},
      {{"--preset", "2hop", "stray"}, "Error: unexpected word 'stray' for 'vmr strategy run'\n"},
      {{"--preset", "2hop", "--live", "--keypair"},
       "Error: option '--keypair' for 'vmr strategy run' needs a value\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    // The limit ends the loop should a refusal ever be lost. It does not become the value of
    // `--keypair` in the last case: run takes `--max-iters 2` out first, which leaves `--keypair`
    // last among the exec words.
    words.insert(words.end(), {"--max-iters", "2"});
    SCOPED_TRACE(args_trace(words));
    const RunOutcome out = run(words);
    EXPECT_EQ(out.result, fail(Error::InvalidArgument));
    EXPECT_EQ(out.err, c.message);
    // A second tick would have been preceded by the default wait, 30 recorded sleeps of one
    // second.
    EXPECT_TRUE(sleeps_.empty());
  }
}

TEST_F(StrategyRun, TicksWaitAndEndWithTheLastFailure) {
  // Interval 0 waits one second between ticks, none after the last; --dry-run is given already.
  RunOutcome out = run(
      {"--interval", "0", "--max-iters", "3", "--preset", "2hop", "--amount", "5", "--dry-run"});
  EXPECT_EQ(out.result, fail(Error::InvalidArgument));
  // Three ticks have two gaps, and the interval of 0 was raised to 1, so there is one sleep of
  // 1000 ms per gap.
  EXPECT_EQ(sleeps_, (std::vector<uint64_t>{1000, 1000}));
  EXPECT_TRUE(
      out.err.starts_with("strategy run: mode=DRY-RUN interval=1s max-iters=finite\n"
                          "\n-- tick 1 --\n"))
      << out.err;
  // The loop goes on after a failed tick: all three ticks trade and fail.
  EXPECT_EQ(occurrences_in(out.err, kFailingTradeLine), 3u);
  EXPECT_TRUE(out.err.ends_with("\n-- tick 3 --\n" + std::string(kFailingTradeLine) +
                                "\nstrategy run finished: 3 tick(s) ran, 3 failed.\n"))
      << out.err;

  // Drops the first run's waits, which would otherwise be counted with the second's.
  sleeps_.clear();
  // The preset's short form must pass through run's own scan to exec. Two ticks at 3 seconds have
  // one gap, waited out as three sleeps of one second.
  out = run({"--max-iters", "2", "--interval", "3", "-p", "2hop"});
  EXPECT_EQ(sleeps_, (std::vector<uint64_t>{1000, 1000, 1000}));
  EXPECT_TRUE(out.err.starts_with("strategy run: mode=DRY-RUN interval=3s max-iters=finite\n"));
}

TEST_F(StrategyRun, WithoutWeightsEveryTickIsSkipped) {
  // Both accepted names behave alike, and the closing line repeats the name as it was typed.
  for (std::string name : {"fly", "flybrain"}) {
    SCOPED_TRACE(name);
    const RunOutcome out =
        run({"--brain", name, "--max-iters", "2", "--preset", "2hop", "--amount", "5"});
    // Skipped ticks are not failures, so a loop that never traded still succeeds.
    EXPECT_TRUE(out.result.has_value());
    EXPECT_EQ(occurrences_in(out.err,
                             "  brain: untrained for BTC-1h — no trade. Train first:\n"
                             "         vmr flybrain train --coin BTC --interval 1h\n"),
              2u);
    EXPECT_EQ(occurrences_in(out.err, "tick failed"), 0u);
    EXPECT_TRUE(
        out.err.ends_with("\nstrategy run finished: 2 tick(s) ran, 0 failed, 2 skipped "
                          "by --brain " +
                          name + ".\n"))
        << out.err;
  }
  // The missing weights are noticed before the candles are fetched, so no request goes out.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(StrategyRun, TheBrainGatesEachTick) {
  struct Case {
    const char* name;
    FlyAction action;
    float weight;
    std::vector<std::string> options;
    std::string line;  // after the verdict
    bool trades;
  };
  // 0.25 is exact in binary, so the equal case tests the comparison and not rounding: 0.25 < 0.25
  // is false and trades, while 0.25 < 0.2501 is true and skips.
  const std::vector<Case> cases = {
      {"HOLD", FlyAction::Hold, 0.25f, {}, "  brain: HOLD — no trade\n", false},
      {"a margin below the minimum",
       FlyAction::Buy,
       0.25f,
       {"--brain-min-margin", "0.2501"},
       "  brain: margin 0.2500 < --brain-min-margin 0.2501 — no trade\n",
       false},
      {"a margin equal to the minimum",
       FlyAction::Buy,
       0.25f,
       {"--brain-min-margin", "0.25"},
       "",
       true},
      {"SELL trades as BUY does", FlyAction::Sell, 0.25f, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    // A market other than the default BTC 1h shows that both options reach the weights path as
    // well as the request.
    save_brain(c.action, c.weight, "ETH", "4h");
    // 40 candles are above the minimum of 26, so the decision rests on the model alone.
    candles_reply(40);
    std::vector<std::string> words = {"--brain",     "fly", "--brain-coin",     "ETH",
                                      "--max-iters", "1",   "--brain-interval", "4h"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.insert(words.end(), kFailingTrade.begin(), kFailingTrade.end());
    const RunOutcome out = run(words);
    const std::string verdict = fmt::format("  brain: {}  margin 0.2500/cell (strong)  [softmax ",
                                            fly_action_name(c.action));
    EXPECT_TRUE(out.err.find(verdict) != std::string::npos) << out.err;
    EXPECT_TRUE(out.err.find(c.line) != std::string::npos) << out.err;
    // The trade is seen through its failure: exec's refusal appears once if the gate let the tick
    // pass, and not at all if it skipped.
    EXPECT_EQ(occurrences_in(out.err, kFailingTradeLine), c.trades ? 1u : 0u) << out.err;
    EXPECT_TRUE(out.err.ends_with(
        fmt::format("strategy run finished: 1 tick(s) ran, {} failed, {} skipped by --brain fly.\n",
                    c.trades ? 1 : 0, c.trades ? 0 : 1)))
        << out.err;
    EXPECT_EQ(out.result, c.trades ? fail(Error::InvalidArgument) : CommandResult{});
    const auto requests = service_.requests();
    // One tick makes one request, whether or not it then trades.
    ASSERT_EQ(requests.size(), 1u);
    // The range is 200 candles of 4 hours: 200 × 14,400,000 ms = 2,880,000,000 ms, and
    // 1750000000000 less that is 1747120000000.
    EXPECT_EQ(requests[0].body, R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"4h",)"
                                R"("startTime":1747120000000,"endTime":1750000000000}})");
  }
}

TEST_F(StrategyRun, AnUnavailableSignalSkipsTheTick) {
  // With a confident BUY saved, the skips below can come only from the candles, not from missing
  // weights or a weak margin.
  save_brain(FlyAction::Buy, 0.25f);
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string lines;
  };
  // The failed request skips the tick instead of failing it, and 25 candles are one short of the
  // minimum.
  const std::vector<Case> cases = {
      {"an upstream failure",
       [&] { service_.script(ScriptedReply{.method = "POST", .path = "/hl/info", .status = 502}); },
       "candle fetch: HTTP 502 from Hyperliquid Info (upstream, not the coin)\n"
       "  brain: signal unavailable (NetworkError) — no trade\n"},
      {"too few candles", [&] { candles_reply(25); },
       "  brain: signal unavailable (InsufficientHistory) — no trade\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    c.script();
    const RunOutcome out =
        run({"--brain", "fly", "--max-iters", "1", "--preset", "2hop", "--amount", "5"});
    EXPECT_TRUE(out.result.has_value());
    // Header, reason and closing line are matched as one run of text, so nothing from the exec
    // driver can stand between them.
    EXPECT_TRUE(out.err.find("\n-- tick 1 --\n" + c.lines +
                             "\nstrategy run finished: 1 tick(s) "
                             "ran, 0 failed, 1 skipped by --brain fly.\n") != std::string::npos)
        << out.err;
  }
}

TEST_F(StrategyRun, OnlyTradingTicksDecideTheOutcome) {
  // Tick 1 trades and fails; tick 2 is skipped: the loop still fails, on the trade's error.
  save_brain(FlyAction::Buy, 0.25f);
  // The first tick gets candles and the second a server error, in the order scripted.
  candles_reply(40);
  service_.script(ScriptedReply{.method = "POST", .path = "/hl/info", .status = 500});
  RunOutcome out = run({"--brain", "fly", "--max-iters", "2", "--preset", "2hop", "--amount", "5"});
  // One trading tick ran and one failed, so the counts match and the trade's error is returned
  // although the last tick was only skipped.
  EXPECT_EQ(out.result, fail(Error::InvalidArgument));
  EXPECT_TRUE(out.err.ends_with("2 tick(s) ran, 1 failed, 1 skipped by --brain fly.\n"));
}

TEST_F(StrategyRun, LiveModeWarnsAndAddsNoDryRun) {
  // No weights are saved here, so the tick itself is skipped; the warnings come before the loop
  // and do not depend on what the brain finds.
  RunOutcome out =
      run({"--live", "--brain", "fly", "--max-iters", "1", "--preset", "2hop", "--amount", "5"});
  EXPECT_TRUE(out.err.starts_with(
      "⚠️  LIVE MODE: each tick will SIGN AND SEND a real transaction.\n"
      "⚠️  --brain fly ON LIVE CAPITAL. The mushroom body has NO DEMONSTRATED EDGE:\n"
      "    out-of-sample directional accuracy measured 40-57% across markets\n"
      "    (SOL 1h 40.1%, BTC 4h 42.9% — BELOW a coin flip; BTC 1h 57.1%).\n"
      "    It has never been evaluated on PnL net of fees and slippage.\n"
      "    You are trading a signal that is not known to be better than random.\n"
      "strategy run: mode=LIVE interval=30s max-iters=finite\n"))
      << out.err;
  // Without a brain only the first warning line is printed, directly followed by the start line.
  // The trade names no pool, so exec refuses it before there is anything to send.
  out = run({"--live", "--max-iters", "1", "--preset", "2hop", "--amount", "5"});
  EXPECT_TRUE(
      out.err.starts_with("⚠️  LIVE MODE: each tick will SIGN AND SEND a real transaction.\n"
                          "strategy run: mode=LIVE interval=30s max-iters=finite\n"))
      << out.err;
}

// Real ticks of the exec driver against the local node: the dry run stops after its summary,
// and a live tick asks before it signs.
TEST_F(StrategyRun, TicksRunTheExecDriver) {
  LocalNode& node = LocalNode::instance();
  node.reset();
  const KeypairFile user = write_keypair_file(make_temp_dir(), 0x47);
  const Pubkey pool = fixture_key(0x71);
  // Puts the pool's account on the node, since these ticks, unlike the others, get past exec's
  // word checks and simulate.
  node.admin("accounts", node_accounts_json({node_account_json(pool, default_program_id(),
                                                               pool_account({}).bytes())}));
  const std::vector<std::string> trade = {"--preset", "roundtrip", "--pool",      b58(pool),
                                          "--amount", "1000",      "--max-iters", "2"};
  // The words hold no `--dry-run`; the two dry-run lines expected below come from the flag that
  // run adds itself.
  RunOutcome out = run(trade, node.url(), user.path);
  EXPECT_TRUE(out.result.has_value()) << out.err;
  EXPECT_EQ(occurrences_in(out.err, "\n--dry-run: simulation passed, TX not sent.\n"), 2u)
      << out.err;
  EXPECT_TRUE(out.err.ends_with("strategy run finished: 2 tick(s) ran, 0 failed.\n"));

  std::vector<std::string> live = trade;
  live.push_back("--live");
  // One refusal for each of the two ticks, in place before the run starts because exec reads its
  // answer from standard input.
  PipedStdin answers("n\nn\n");
  out = run(live, node.url(), user.path);
  // A declined trade counts as a tick that succeeded, so the loop ends without an error.
  EXPECT_TRUE(out.result.has_value()) << out.err;
  EXPECT_EQ(occurrences_in(out.err, "Cancelled.\n"), 2u) << out.err;
  // With `--live` the flag must not be added: no dry-run line may appear in the output.
  EXPECT_EQ(occurrences_in(out.err, "--dry-run"), 0u) << out.err;
}

}  // namespace
}  // namespace vmr::testing
