// `pool candles` against the local node: several charts in one run with the per-pool problems in
// between, and the live view's passes, waits and terminal sequences.
#include "pool/candles.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "core/base64.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"

namespace vmr {
namespace {

using testing::put_candle;

// Base58 text of the fixture key for `tag`. The result is built as a std::string because `buf`
// ends with this call.
std::string key_text(uint8_t tag) {
  std::array<char, kPubkeyBase58Max> buf;
  return std::string(pubkey_to_base58(testing::fixture_key(tag), buf));
}

// Ties one test to the shared local node: the node serves the accounts and faults, `err_` collects
// what the commands write to standard error, and `sleeps_` collects the waits they ask for.
class CandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node is one instance shared between tests, so accounts and faults left by an earlier
    // test must go first.
    node_.reset();
    config_.rpc_url = node_.url();
    config_.program_id = default_program_id();
    set_stderr_capture(&err_);
  }
  // `err_` dies with the fixture, so the capture must not keep pointing at it.
  void TearDown() override { set_stderr_capture(nullptr); }
  void preload(const std::string& address, const std::vector<uint8_t>& data) {
    node_.admin("accounts", R"([{"address":")" + address + R"(","owner":")" +
                                std::string(kDefaultProgramIdText) +
                                R"(","lamports":10000000,"data":")" + base64_encode(data) +
                                R"("}])");
  }
  // A pool with three hourly candles, stored at `address`; returns its decoded record.
  PoolAccount preload_pool(const std::string& address) {
    testing::PoolFields f;
    // Slots 0 to 2 are filled below, and the index names the last of them.
    f.hourly_index = 2;
    auto b = testing::pool_account(f);
    put_candle(b, false, 0, {1'000'000, 30'000, 30'000, 20'000, 4});
    put_candle(b, false, 1, {1'020'000, 10'000, 30'000, -30'000, 8});
    put_candle(b, false, 2, {990'000, 30'000, 0, 30'000, 2});
    preload(address, b.bytes());
    return testing::decoded_pool(b);
  }

  // The command's Context: the configuration of this test, its waits recorded, not waited.
  Context context() {
    Context ctx{config_};
    // The lambda holds `this`, so the Context must not outlive the fixture.
    ctx.set_sleeper([this](uint64_t ms) { sleeps_.push_back(ms); });
    return ctx;
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  Config config_;
  std::vector<uint64_t> sleeps_;
  std::string err_;
};

TEST_F(CandlesTest, EveryPoolDrawnOrExplainedInOrder) {
  const std::string pool = key_text(0x51), absent = key_text(0x52), farm = key_text(0x53),
                    empty = key_text(0x54);
  const PoolAccount record = preload_pool(pool);
  preload(farm, testing::farm_account().bytes());
  preload(empty, testing::pool_account().bytes());
  // The fault is used up by one request, the read of the first word. The same pool stands again at
  // the end of the list and is drawn there, which shows that a failure does not stick to an
  // address.
  node_.admin("faults", R"({"method":"getAccountInfo","count":1,)"
                        R"("rpcError":{"code":-32000,"message":"down"}})");

  // "0OIl" consists of the four characters that base58 leaves out, so it fails to decode. The farm
  // account has the right owner but not a pool's data, so it gets as far as the decoder.
  const std::vector<std::string_view> words = {pool, "0OIl", absent, farm, empty, pool};
  // The failed read leaves that pool unknown: once every chart is done, it is the result.
  auto drawn = render_candle_charts(context(), words, false, 3, 5);
  ASSERT_FALSE(drawn);
  // InvalidAddress and the other failures come later in the list, so this also checks that the
  // first error wins.
  EXPECT_EQ(drawn.error(), Error::RpcError);
  const std::string chart = render_candle_chart(pool, record, false, 3, 5);
  EXPECT_NE(chart.find("SMA(3)"), std::string::npos);
  EXPECT_EQ(err_,
            "Error fetching pool: error.NoResult\n"
            "\n  Invalid pool address: <not an address: 4 characters>\n"
            "\nPool not found: " +
                absent +
                "\n"
                "\nError parsing pool data: error.InvalidDataSize\n"
                "\n  " +
                empty + " (24h): no candles yet — trade the pool to build history\n\n" + chart);
  EXPECT_TRUE(sleeps_.empty());
}

// A node that cannot be reached fails the charts too, once the others are drawn.
TEST_F(CandlesTest, ANodeThatCannotBeReachedFailsTheChartsAfterTheRest) {
  const std::string pool = key_text(0x55), other = key_text(0x56);
  const PoolAccount record = preload_pool(pool);
  // All three faults go to the first address: its read is tried again after a 503, and the second
  // pool then meets a healthy node.
  node_.admin("faults", R"({"method":"getAccountInfo","count":3,"status":503,"body":"busy"})");
  const std::vector<std::string_view> words = {other, pool};
  auto drawn = render_candle_charts(context(), words, false, 0, 5);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), Error::RpcError);
  EXPECT_EQ(err_, "Error fetching pool: error.ServerError\n\n" +
                      render_candle_chart(pool, record, false, 0, 5));
}

// Three passes over two pools must give the same bytes three times between one enter and one leave
// sequence, with a sleep between passes but none after the last.
TEST_F(CandlesTest, LiveViewPassesWaitsAndLeavesTheTerminal) {
  const std::string a = key_text(0x61), b = key_text(0x62);
  const PoolAccount pa = preload_pool(a);
  preload(b, testing::pool_account().bytes());

  struct sigaction before = {};
  // A null new action only reads the current one; it is compared after the run to show that the
  // guard put the handler back.
  sigaction(SIGINT, nullptr, &before);

  CandleArgs args;
  args.addresses = {a, b};
  args.live = true;
  args.daily = false;
  args.interval_seconds = 7;
  run_live_candle_charts(context(), args, 3);

  // The first chart follows the clear sequence directly, the second has an empty line before it,
  // and the footer brings its own. The 9 is the height that candle_chart_height gives for two
  // charts.
  const std::string pass = std::string(kLiveClear) + render_candle_chart(a, pa, false, 0, 9) +
                           "\n  " + b +
                           " (24h): no candles yet — trade the pool to build history\n" +
                           "\n  \x1b[2mlive · 7s · 2 pools · Ctrl-C to stop\x1b[0m";
  EXPECT_EQ(err_, std::string(kLiveEnter) + pass + pass + pass + std::string(kLiveLeave));
  // Three passes have two gaps, each of 7 seconds given in milliseconds.
  EXPECT_EQ(sleeps_, (std::vector<uint64_t>{7000, 7000}));

  struct sigaction after = {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // One pool: the footer says "1 pool".
  err_.clear();
  args.addresses = {a};
  args.interval_seconds = 1;
  // A single pass ends before the sleep, so the leave sequence directly follows the footer.
  run_live_candle_charts(context(), args, 1);
  EXPECT_TRUE(
      err_.ends_with("live · 1s · 1 pool · Ctrl-C to stop\x1b[0m" + std::string(kLiveLeave)))
      << err_;
}

}  // namespace
}  // namespace vmr
