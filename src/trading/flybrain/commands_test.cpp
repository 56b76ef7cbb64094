#include "trading/flybrain/commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"
#include "trading/flybrain/candle_series_for_tests.hpp"
#include "trading/flybrain/weights_file.hpp"
#include "trading/trading.hpp"

namespace vmr::testing {
namespace {

// Fixes the end of every candle request's time window, so the start times expected below can be
// worked out by hand, and sets how far back a lookback can reach before it passes 1970.
constexpr int64_t kFlyCommandNowMs = 1'750'000'000'000;

// What one run leaves to check: the command's result and everything it wrote to stderr, where both
// its normal output and its error messages go.
struct FlyRun {
  CommandResult result;
  std::string err;
};

bool fly_text_has(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

// Runs in a fresh working directory (the weights files live there), with the service stand-in
// as the market-data proxy and a fixed clock.
class FlybrainCommand : public ::testing::Test {
 protected:
  // The old directory is saved before the switch, since TearDown needs it to go back. Relative
  // paths such as .config/velmor then resolve inside the new folder, so weights from one test
  // can't be loaded by another.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(make_temp_dir());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  // `words` is taken by value because the views point into its strings, which must live until the
  // command returns. The capture starts before the command runs, or its first lines would be
  // missed. Without `rpc` the context names no node, which is enough for the candle commands; the
  // pool tests pass the local node's address.
  FlyRun flybrain(std::vector<std::string> words, std::optional<std::string> rpc = std::nullopt) {
    const std::vector<std::string_view> views(words.begin(), words.end());
    CapturedStderr err;
    CommandResult result = run_flybrain_command(
        with_still_time(command_context_with(settings_, rpc), kFlyCommandNowMs), views);
    return {result, err.text};
  }

  // Scripts the answer to the candle request. `count` is the number of requests it has to serve,
  // so a test that runs two fetching commands on the same candles passes 2.
  void candles_reply(std::span<const MarketCandle> candles, int count = 1) {
    service_.script(ScriptedReply{
        .method = "POST", .path = "/hl/info", .body = fly_candles_json(candles), .count = count});
  }

  std::filesystem::path old_cwd_;
  ServiceStandIn& service_ = ServiceStandIn::instance();
  // The market data's default address is on the stand-in.
  const Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
};

// The usage text is written out in full rather than taken from flybrain_usage_text, so an
// accidental edit there shows up as a failure here.
TEST_F(FlybrainCommand, UsageAndUnknownWords) {
  const std::string usage =
      "vmr flybrain — fruit-fly mushroom-body trading brain (FlyHash + MBON valence)\n"
      "\n"
      "  help                     This text\n"
      "  demo                     Offline proof: sparsity, LSH overlap, and a\n"
      "                           reward-learning episode (no network).\n"
      "  selftest                 Assert every circuit property; nonzero exit on failure.\n"
      "  decide --pool <addr>     Read a live pool, smell its features, print the\n"
      "                           mushroom-body action (hold/buy/sell) + confidence.\n"
      "  train --coin BTC [--interval 1h] [--epochs 30] [--horizon 4] [--split 0.7]\n"
      "                           Pull REAL Hyperliquid candles, reinforce the MBONs\n"
      "                           on forward returns, save weights. Reports\n"
      "                           out-of-sample accuracy on the held-out tail.\n"
      "  decide --coin BTC [--interval 1h] [--weights <path>]\n"
      "                           Trained live signal from real HL candles.\n"
      "                           Signal only — never signs a tx.\n"
      "\n"
      "Circuit: 16 PN features -> 640 Kenyon cells (sparse random expansion)\n"
      "         -> top-32 winner-take-all tag -> 3 MBON action readouts.\n"
      "Feed the signal to `vmr strategy run` (dry-run by default) to act on it.\n";
  // All four forms succeed and print only the usage. The last one shows that a word after the help
  // flag is ignored.
  for (const auto& words :
       std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}, {"-h", "x"}}) {
    SCOPED_TRACE(words.empty() ? "(none)" : words[0]);
    const FlyRun run = flybrain(words);
    EXPECT_TRUE(run.result.has_value());
    EXPECT_EQ(run.err, usage);
  }
  // A slip of a subcommand's word is named after the usage.
  const std::pair<std::string, std::string> unknown[] = {
      {"run", ""}, {"Demo", "Did you mean 'vmr flybrain demo'?\n"}, {"", ""}};
  // The near miss is matched despite its capital letter, yet it isn't run: it still fails, with
  // the suggestion after the usage. An empty word is an unknown subcommand, unlike no word at all,
  // which succeeds above.
  for (const auto& [word, meant] : unknown) {
    SCOPED_TRACE(word);
    const FlyRun run = flybrain({word});
    EXPECT_EQ(run.result, fail(Error::InvalidArgument));
    EXPECT_EQ(run.err, "Unknown flybrain subcommand: " + word + "\n\n" + usage + meant);
  }
}

// The last check writes a weights file to the working directory. The directory must be empty
// afterwards, which shows that the command removed it.
TEST_F(FlybrainCommand, SelftestPassesAndLeavesNoFile) {
  const FlyRun run = flybrain({"selftest"});
  EXPECT_TRUE(run.result.has_value());
  EXPECT_EQ(run.err,
            "flybrain selftest:\n"
            "  [PASS] sparsity: K distinct winners in range\n"
            "  [PASS] determinism: same input -> same tag\n"
            "  [PASS] locality-sensitive: near overlap > far overlap\n"
            "  [PASS] valence learning: reward potentiates, punishment depresses\n"
            "  [PASS] training: learns BUY in uptrend, SELL in downtrend (real loop)\n"
            "  [PASS] weights: save/load roundtrip preserves MBONs\n"
            "\n"
            "ALL PASS — mushroom-body circuit verified.\n");
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
}

// One failing check must not stop the others or hide their reports, and the command as a whole
// must still fail.
TEST_F(FlybrainCommand, SelftestReportsAFailureAfterAllChecks) {
  // A folder where the round trip's file should go makes that check fail.
  std::filesystem::create_directory("flybrain-selftest.weights");
  const FlyRun run = flybrain({"selftest"});
  EXPECT_EQ(run.result, fail(Error::SelfTestFailed));
  // The training check comes before the weights check, so its PASS line shows that the earlier
  // result was kept in the report.
  EXPECT_TRUE(fly_text_has(run.err, "  [PASS] training: learns BUY"));
  EXPECT_TRUE(
      run.err.ends_with("  [FAIL] weights: save/load roundtrip preserves MBONs\n"
                        "\n1 FAILED.\n"))
      << run.err;
  // Calls the reporter directly to see its counting: after one pass and one failure the count is
  // 1, and both lines are written.
  size_t failures = 0;
  CapturedStderr err;
  selftest_report(failures, true, "a");
  selftest_report(failures, false, "b");
  EXPECT_EQ(failures, 1u);
  EXPECT_EQ(err.text, "  [PASS] a\n  [FAIL] b\n");
}

// The demo's figures can be matched exactly because its run is repeatable. 32 active cells of 640
// are 5%, hence the 95% sparse. Before training both market states read HOLD; afterwards the
// unseen neighbour gets BUY because its tag overlaps the trained one fully.
TEST_F(FlybrainCommand, DemoLearnsAndGeneralises) {
  const FlyRun run = flybrain({"demo"});
  EXPECT_TRUE(run.result.has_value());
  EXPECT_EQ(run.err,
            "flybrain demo — mushroom-body circuit (16->640->top32)\n"
            "\n"
            "1) Sparsity: tag = 32 active of 640 cells (95% sparse)\n"
            "2) Locality-sensitive hashing (tag overlap):\n"
            "     bull vs bull' (near):  100%  (should be HIGH)\n"
            "     bull vs bear (far):    0%  (should be LOW)\n"
            "3) Valence learning (DAN reinforcement):\n"
            "     before: bull=>HOLD  bear=>HOLD\n"
            "     after:  bull=>BUY (100%)  bear=>SELL (100%)\n"
            "     generalization: bull' (unseen near-neighbour) => BUY (100%)\n"
            "\n"
            "  The brain learned BUY on bullish / SELL on bearish, and TRANSFERRED\n"
            "  the bullish valence to an unseen near-neighbour — the fly's odor\n"
            "  generalization, applied to market states.\n");
  // The demo promises to work offline, so it must neither ask the market-data service nor leave a
  // file behind.
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
}

// Follows the whole path a user takes: `train` fetches candles and saves weights under a name made
// from coin and interval, then `decide` with the same two words finds and loads them without being
// given a path.
TEST_F(FlybrainCommand, TrainSavesWeightsThatDecideLoads) {
  const std::vector<MarketCandle> candles = fly_trend_candles(200);
  candles_reply(candles, 2);
  // The unusable numbers for --lr and --thr fall back to the defaults, printed as 0.050 and
  // 0.0010, and the unknown --bogus is ignored. Split and horizon are left out: 0.7 of 200 candles
  // gives the range 0..140, and the horizon is 4.
  FlyRun run = flybrain({"train", "--coin", "ETH", "--interval", "4h", "--lookback", "200",
                         "--epochs", "3", "--lr", "nan", "--thr", "x", "--bogus"});
  ASSERT_TRUE(run.result.has_value()) << run.err;
  EXPECT_TRUE(
      run.err.starts_with("flybrain train: fetching 200 4h candles for ETH...\n"
                          "  trained 3 epochs on candles[0..140] of 200 (horizon 4, lr "
                          "0.050, thr 0.0010)\n"
                          "  in-sample:     acc "))
      << run.err;
  EXPECT_TRUE(fly_text_has(run.err, "  <- the number that matters\n"));
  EXPECT_TRUE(fly_text_has(run.err, "  LATEST signal: SELL  margin "));
  EXPECT_TRUE(run.err.ends_with(
      "  weights saved -> ./.config/velmor/flybrain-ETH-4h.weights\n"
      "\n  NOTE: directional accuracy is NOT profitability — it ignores fees and\n"
      "        slippage. Signal only; act via `vmr strategy run` (dry-run default).\n"))
      << run.err;
  // An exact size pins the file's layout: a change that adds or drops bytes fails here even when
  // saving and loading still agree with each other.
  EXPECT_EQ(std::filesystem::file_size("./.config/velmor/flybrain-ETH-4h.weights"), 7712u);
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The window is the lookback times the interval, ending now: 200 candles of 4 hours are 200 x
  // 14,400,000 = 2,880,000,000 ms, and 1,750,000,000,000 less that is 1,747,120,000,000.
  EXPECT_EQ(requests[0].body, R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"4h",)"
                              R"("startTime":1747120000000,"endTime":1750000000000}})");

  run = flybrain({"decide", "--coin", "ETH", "--interval", "4h"});
  ASSERT_TRUE(run.result.has_value()) << run.err;
  // The features fit a series that ends in steady falls of 1%: one step gives -0.0100, six give
  // 0.99^6 - 1 = -0.0585, and equal steps have no spread, so vol is 0.
  EXPECT_TRUE(
      run.err.starts_with("flybrain decide: ETH (4h, 200 candles)\n"
                          "  weights: trained (loaded)\n"
                          "  features: r1=-0.0100 r6=-0.0585 vol=0.0000 rangepos="))
      << run.err;
  EXPECT_TRUE(fly_text_has(run.err, "  => ACTION: SELL  margin "));
  EXPECT_TRUE(
      run.err.ends_with("\n  Signal only. Act via `vmr strategy run` (dry-run by default).\n"));
  requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // `decide` asks for 300 candles whatever `train` used, so its window is 300 x 14,400,000 =
  // 4,320,000,000 ms and starts earlier. The heading still says 200, since it counts the candles
  // received and not those asked for.
  EXPECT_EQ(requests[1].body, R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"4h",)"
                              R"("startTime":1745680000000,"endTime":1750000000000}})");
}

TEST_F(FlybrainCommand, DecideWithoutWeightsIsUntrained) {
  const std::vector<MarketCandle> candles = fly_trend_candles(60);
  candles_reply(candles, 2);
  // A corrupt file counts as none.
  std::filesystem::create_directories(".config/velmor");
  { std::ofstream(".config/velmor/flybrain-BTC-1h.weights") << "short"; }
  // The second round shows two rules at once. --coin wins over --pool, or "x" would be refused as
  // an address; and a --weights with no value after it counts as not given, so the default path
  // and its corrupt file are used again.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"decide", "--coin", "BTC"}, {"decide", "--pool", "x", "--coin", "BTC", "--weights"}}) {
    const FlyRun run = flybrain(words);
    ASSERT_TRUE(run.result.has_value()) << run.err;
    EXPECT_TRUE(
        run.err.starts_with("flybrain decide: BTC (1h, 60 candles)\n"
                            "  weights: UNTRAINED -> neutral; run `vmr flybrain train` first\n"))
        << run.err;
    // With untrained weights the three actions score the same, so the margin is 0 and softmax
    // gives each of them one third, printed as 33.3%.
    EXPECT_TRUE(fly_text_has(run.err,
                             "  => ACTION: HOLD  margin 0.0000/cell (none)  [softmax 33.3% — "
                             "saturates, do not size on it]\n"));
  }
}

// Checks where the series is cut into a training part and a held-out tail, and that the report
// admits it when there is no tail.
TEST_F(FlybrainCommand, TrainSplits) {
  struct Case {
    const char* name;
    size_t candles;
    std::vector<std::string> options;
    std::string trained;  // the "trained" line's range
    bool out_of_sample;
  };
  // The cut is the candle count times the split, after the split is held between 0.1 and 1 and the
  // cut is raised to a minimum. So 0.05 becomes 0.1, which gives 10 of 100 and is raised to 30;
  // 0.5 of 40 gives 20 and is also raised to 30, leaving 10 held out. A split of 7 becomes 1 and
  // takes all 60.
  const std::vector<Case> cases = {
      {"the default split", 100, {}, "candles[0..70] of 100", true},
      {"a split of 1", 100, {"--split", "1"}, "candles[0..100] of 100", false},
      {"a split of 0.05 is 0.1, then raised",
       100,
       {"--split", "0.05"},
       "candles[0..30] of 100",
       true},
      {"a split past 1 is 1",
       60,
       {"--split", "7", "--horizon", "2"},
       "candles[0..60] of 60",
       false},
      {"a cut raised to the least the trainer needs",
       40,
       {"--split", "0.5"},
       "candles[0..30] of 40",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's script and requests, so this case is answered with its own number
    // of candles.
    service_.reset();
    candles_reply(fly_trend_candles(c.candles));
    // One epoch is enough, since only the cut is examined and not what was learned. --out replaces
    // the default path, and the last check expects it to be printed just as given.
    std::vector<std::string> words = {"train", "--epochs", "1", "--out", "w.weights"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const FlyRun run = flybrain(words);
    ASSERT_TRUE(run.result.has_value()) << run.err;
    EXPECT_TRUE(fly_text_has(run.err, "  trained 1 epochs on " + c.trained)) << run.err;
    // Comparing the two flags checks both directions: the line must appear when nothing is held
    // out and must be absent when there is a tail.
    EXPECT_EQ(fly_text_has(run.err,
                           "  OUT-OF-SAMPLE: none (trained on full series; pass --split 0.7 "
                           "for a holdout)\n"),
              !c.out_of_sample);
    EXPECT_TRUE(fly_text_has(run.err, "  weights saved -> w.weights\n"));
  }
}

// Each refusal must carry the right error, end with the right message and happen at the right
// time: bad words before any request is sent, too few candles after exactly one.
TEST_F(FlybrainCommand, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    size_t candles;  // scripted before the run; 0: none
    Error error;
    std::string message;
  };
  // The least count is 26 above the horizon in both ordinary cases: 4 gives 30 and 10 gives 36.
  // With the largest 64-bit horizon that sum must stop at the maximum; wrapped round it would be
  // 25, and 100 candles would pass. For the lookback, 20255 days are 20255 x 86,400,000 =
  // 1,750,032,000,000 ms, just more than the fixed clock's time since 1970, while 20254 days would
  // still fit.
  const std::vector<Case> cases = {
      {"too few to train",
       {"train"},
       29,
       Error::InsufficientData,
       "not enough candles (29) to train (need > 30).\n"},
      {"too few for the horizon",
       {"train", "--horizon", "10"},
       35,
       Error::InsufficientData,
       "not enough candles (35) to train (need > 36).\n"},
      {"a horizon past every count",
       {"train", "--horizon", "18446744073709551615"},
       100,
       Error::InsufficientData,
       "not enough candles (100) to train (need > 18446744073709551615).\n"},
      {"too few to decide",
       {"decide", "--coin", "SOL"},
       13,
       Error::InsufficientData,
       "Too few candles for SOL (13).\n"},
      {"neither pool nor coin",
       {"decide", "--interval", "1h", "--coin"},
       0,
       Error::InvalidArgument,
       "Error: --pool <addr> or --coin <sym> required.\n"},
      {"a coin that would leave the folder",
       {"train", "--coin", "../../etc"},
       0,
       Error::InvalidArgument,
       "Error: invalid --coin '../../etc' (1 to 16 ASCII letters and digits)\n"},
      {"an interval with a quote",
       {"decide", "--coin", "BTC", "--interval", "1h\",\"x"},
       0,
       Error::InvalidArgument,
       "Error: invalid --interval '1h\",\"x' (1 to 16 ASCII letters and digits)\n"},
      {"a lookback before 1970",
       {"train", "--lookback", "20255", "--interval", "1d"},
       0,
       Error::InvalidArgument,
       "Error: --lookback 20255 reaches back before 1970; ask for fewer candles.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    // A case with 0 candles scripts no reply, because it has to be refused before the fetch; the
    // request count below proves that it was.
    if (c.candles > 0) candles_reply(fly_trend_candles(c.candles));
    const FlyRun run = flybrain(c.words);
    EXPECT_EQ(run.result, fail(c.error));
    // Only the end is compared, as `train` prints its "fetching" line before it learns how many
    // candles there are.
    EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
    EXPECT_EQ(service_.requests().size(), c.candles > 0 ? 1u : 0u);
  }
  // None of the refused runs may have made the weights folder, not even the `train` runs that got
  // as far as fetching.
  EXPECT_FALSE(std::filesystem::exists(".config"));

  service_.reset();
  // An upstream failure is reported as a network error that names the HTTP status, so the user
  // doesn't go looking for a mistake in the coin.
  service_.script(ScriptedReply{.method = "POST", .path = "/hl/info", .status = 502});
  const FlyRun run = flybrain({"decide", "--coin", "BTC"});
  EXPECT_EQ(run.result, fail(Error::NetworkError));
  EXPECT_EQ(run.err, "candle fetch: HTTP 502 from Hyperliquid Info (upstream, not the coin)\n");
}

// ---- decide --pool, on the local node.

class FlybrainPoolDecide : public FlybrainCommand {
 protected:
  // The base SetUp runs first to move into the fresh directory. The node is one shared instance,
  // so it is reset to drop accounts loaded by an earlier test.
  void SetUp() override {
    FlybrainCommand::SetUp();
    node_.reset();
  }
  // Puts an account straight onto the node with a chosen owner and chosen bytes, which lets the
  // tests make accounts that no real pool would have.
  void preload(const Pubkey& at, const Pubkey& owner, std::span<const uint8_t> data) {
    node_.admin("accounts", node_accounts_json({node_account_json(at, owner, data)}));
  }
  FlyRun decide_pool(const std::string& text) {
    return flybrain({"decide", "--pool", text}, node_.url());
  }

  LocalNode& node_ = LocalNode::instance();
};

// Compares a pool that never traded with one that has two traded hours. The pool's own fields are
// the same in both, so imbalance and fee stay equal and only the candle features move. The verdict
// stays HOLD for both, as no weights are loaded.
TEST_F(FlybrainPoolDecide, FeaturesOfAPool) {
  const Pubkey empty_pool = fixture_key(0x61), traded_pool = fixture_key(0x62);
  AccountBuilder empty = pool_account({});
  for (size_t slot = 0; slot < kHourlyCandleCount; ++slot) put_candle(empty, false, slot, {});
  preload(empty_pool, default_program_id(), empty.bytes());
  AccountBuilder traded = pool_account({});
  for (size_t slot = 0; slot < kHourlyCandleCount; ++slot) put_candle(traded, false, slot, {});
  // The two traded hours go 100,000 to 110,000, then 110,000 to 99,000. Over both, mom is 99,000 /
  // 100,000 - 1 = -0.01; the later hour alone gives last = 99,000 / 110,000 - 1 = -0.1. vol is the
  // mean of high less low over close: 25,000 / 110,000 = 0.2273 and 11,000 / 99,000 = 0.1111
  // average 0.1692.
  put_candle(traded, false, 2,
             {.open = 100'000, .high_delta = 20'000, .low_delta = 5'000, .close_delta = 10'000});
  put_candle(traded, false, 5,
             {.open = 110'000, .high_delta = 0, .low_delta = 11'000, .close_delta = -11'000});
  preload(traded_pool, default_program_id(), traded.bytes());

  const std::string tail =
      "  Kenyon tag: 32 active / 640 cells (95% sparse)\n"
      "  => ACTION: HOLD  margin 0.0000/cell (none)  [softmax 33.3% — saturates, do not size on "
      "it]\n"
      "\n  NOTE: signal only. Untrained MBONs give a neutral/low-confidence read;\n"
      "        train via reward before trusting it, and act only through\n"
      "        `vmr strategy run` (dry-run by default).\n";
  FlyRun run = decide_pool(b58(empty_pool));
  ASSERT_TRUE(run.result.has_value()) << run.err;
  EXPECT_EQ(run.err, "flybrain decide: pool " + b58(empty_pool).substr(0, 8) +
                         "\n  features: imbalance=-0.3333 fee=0.0004 mom=0.0000 last=0.0000 "
                         "vol=0.0000 activity=0.00\n" +
                         tail);
  run = decide_pool(b58(traded_pool));
  ASSERT_TRUE(run.result.has_value()) << run.err;
  EXPECT_EQ(run.err, "flybrain decide: pool " + b58(traded_pool).substr(0, 8) +
                         "\n  features: imbalance=-0.3333 fee=0.0004 mom=-0.0100 last=-0.1000 "
                         "vol=0.1692 activity=0.08\n" +
                         tail);
  // A pool is judged on its account alone, so the market-data service must not have been asked for
  // anything.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(FlybrainPoolDecide, Refusals) {
  const Pubkey foreign = fixture_key(0x63), small = fixture_key(0x64), odd = fixture_key(0x65),
               missing = fixture_key(0x66);
  // Each account gets past the checks before the one it is meant for. The foreign one holds a
  // proper pool's bytes, so only its owner is wrong; 279 bytes is one short of the minimum; 300
  // bytes is long enough but doesn't parse.
  preload(foreign, fixture_key(0x99), pool_account({}).bytes());
  preload(small, default_program_id(), std::vector<uint8_t>(279, 1));
  preload(odd, default_program_id(), std::vector<uint8_t>(300, 1));
  struct Case {
    std::string text;
    std::string message;
  };
  // Text that isn't an address is described by its length and not repeated in the message.
  const std::vector<Case> cases = {
      {"not-an-address", "Invalid pool address: <not an address: 14 characters>\n"},
      {b58(foreign), "Error: Account " + b58(foreign) + " is not owned by the program " +
                         to_base58(default_program_id()) + "\n"},
      {b58(small), "Account too small to be a pool (279 bytes)\n"},
      {b58(odd), "Failed to parse pool.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FlyRun run = decide_pool(c.text);
    EXPECT_EQ(run.result, fail(Error::InvalidArgument));
    EXPECT_EQ(run.err, c.message);
  }
  // This address was never loaded, so the node answers that there is no such account. That is an
  // invalid argument, and no decision heading may be printed.
  FlyRun run = decide_pool(b58(missing));
  EXPECT_EQ(run.result, fail(Error::InvalidArgument));
  EXPECT_TRUE(fly_text_has(run.err, b58(missing))) << run.err;
  EXPECT_FALSE(fly_text_has(run.err, "flybrain decide"));

  // The same address with no node answering must give a network error instead, so that a failed
  // connection isn't mistaken for a pool that doesn't exist. The reader's message comes first and
  // the command's own line follows it.
  run = flybrain({"decide", "--pool", b58(missing)}, "http://127.0.0.1:9");
  EXPECT_EQ(run.result, fail(Error::NetworkError));
  EXPECT_TRUE(
      run.err.starts_with("Error: no answer from the RPC node at http://127.0.0.1:9 (curl: "))
      << run.err;
  EXPECT_TRUE(
      run.err.ends_with("the network connection.\nFailed to fetch pool " + b58(missing) + "\n"))
      << run.err;
}

}  // namespace
}  // namespace vmr::testing
