/*
 * Exercises the live-update code against the local node's PubSub endpoint, either as a running
 * thread or one round at a time. The fixture gives each test a fresh state whose first listener
 * slot records events into `seen_`, which is read under the state lock because the live thread
 * writes it. Tests with a running connection first wait for both subscriptions, then act on the
 * node and poll the state for the result.
 */
#include "tui/data/live_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::fixture_key;
using vmr::testing::LocalNode;
using vmr::testing::node_account_json;
using vmr::testing::node_accounts_json;

// The events the state's listeners were told, in order; written and read under the state lock.
struct LiveEventsSeen {
  std::vector<int32_t> events;
};

// Called by notify_subscribers while the live code holds the state lock, so it must not lock
// again. `arg` carries the recorder's address.
void live_record_event(int32_t event, uint64_t arg) {
  reinterpret_cast<LiveEventsSeen*>(arg)->events.push_back(event);
}

// Polls `done` every 10 ms for up to 10 s.
bool live_wait_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look catches a condition that came true during the final sleep.
  return done();
}

// Owns the state and the thread using it; the node is an instance shared between tests, so
// settings made on it can outlast one test.
class LiveThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = tui_new_state(Network::Localhost);
    // The final 1 marks the slot active; notify_subscribers skips a slot with 0.
    state_->subscribers[0] = {&live_record_event, reinterpret_cast<uint64_t>(&seen_), 1};
  }
  void TearDown() override {
    state_->quit.store(true);
    // A test may have joined already. Otherwise the join must come before the members go: the
    // thread uses `state_`, and destroying a joinable std::thread terminates the program.
    if (thread_.joinable()) thread_.join();
  }

  LiveThreadStart start(std::string url, std::string ca_file = {}) {
    return {state_.get(), url, default_program_id(), std::move(ca_file)};
  }
  void run_thread(std::string url, std::string ca_file = {}) {
    // The start record is captured by value, so the thread has its own copies of the strings after
    // this call returns.
    thread_ = std::thread(
        [this, s = start(std::move(url), std::move(ca_file))] { tui_ws_live_thread(s); });
  }
  nlohmann::json pubsub() { return nlohmann::json::parse(node_.pubsub_status()); }
  // Until the thread's connection has both its subscriptions.
  bool subscribed() {
    return live_wait_until([&] { return pubsub()["subscriptions"] == 2; });
  }
  void push(std::string_view text) {
    // Dumping escapes the text into a JSON string, so even malformed text reaches the live code as
    // written.
    node_.admin("pubsub-push", nlohmann::json{{"text", text}}.dump());
  }
  // Pushes a slot notification of `slot` and waits until the state holds it, so that every
  // message pushed before it has been handled.
  bool push_slot_marker(uint64_t slot) {
    push(
        R"({"jsonrpc":"2.0","method":"slotNotification","params":{"result":{"parent":1,"root":0,"slot":)" +
        std::to_string(slot) + R"(},"subscription":1}})");
    // The lock is released between polls; held throughout, it would stop the live thread from
    // storing the slot.
    return live_wait_until([&] {
      StateLock held(*state_);
      return state_->current_slot == slot;
    });
  }
  std::vector<int32_t> events() {
    StateLock held(*state_);
    return seen_.events;
  }
  // Counts from the oldest entry: with three entries, index 2 is the newest. The log must not be
  // empty, and the caller holds the lock.
  const EventLogEntry& last_log() { return state_->event_log.oldest(state_->event_log.count - 1); }
  // Locks for itself, so it must not be called while a StateLock is held.
  std::string last_log_text() {
    StateLock held(*state_);
    const EventLogEntry& e = last_log();
    return std::string(e.text.data(), e.length);
  }

  LocalNode& node_ = LocalNode::instance();
  std::unique_ptr<AppState> state_;
  LiveEventsSeen seen_;
  std::thread thread_;
};

TEST_F(LiveThreadTest, SubscribesAndAppliesNotifications) {
  run_thread(node_.pubsub_url());
  ASSERT_TRUE(subscribed());
  const auto received = pubsub()["received"];
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], R"({"jsonrpc":"2.0","id":1,"method":"slotSubscribe"})");
  EXPECT_EQ(received[1], R"({"jsonrpc":"2.0","id":2,"method":"programSubscribe","params":[")" +
                             std::string(kDefaultProgramIdText) +
                             R"(",{"encoding":"base64","filters":[{"dataSize":1024}]}]})");
  {
    StateLock held(*state_);
    EXPECT_TRUE(state_->ws_live);
    EXPECT_TRUE(state_->reachable);
    EXPECT_GT(state_->last_contact, 0);
    // Just one event: the replies to the subscriptions have no method and tell nobody.
    EXPECT_EQ(seen_.events, std::vector<int32_t>{kEventLiveStatusChanged});
  }
  EXPECT_EQ(last_log_text(), "WebSocket connected");

  // A slot advance on the node.
  const auto advanced = nlohmann::json::parse(node_.admin("advance"));
  const uint64_t slot = advanced["slot"];
  ASSERT_TRUE(live_wait_until([&] {
    StateLock held(*state_);
    return state_->current_slot == slot;
  }));
  EXPECT_EQ(events().back(), kEventSlotChanged);

  // A pool account written on the node.
  const Pubkey pool = fixture_key(0x71);
  vmr::testing::PoolFields fields;
  // A recognisable value, to show below that the account's contents arrived and not only its key.
  fields.balance0 = 42;
  const auto bytes = vmr::testing::pool_account(fields).bytes();
  node_.admin("accounts",
              node_accounts_json({node_account_json(pool, default_program_id(), bytes)}));
  ASSERT_TRUE(live_wait_until([&] {
    StateLock held(*state_);
    return pool_map_get(held, state_->pool_map, pool).has_value();
  }));
  {
    StateLock held(*state_);
    EXPECT_EQ(pool_map_get(held, state_->pool_map, pool)->pool.balance0, 42u);
    EXPECT_EQ(seen_.events.back(), kEventPoolsChanged);
  }

  // Messages that change nothing: accounts of another size or magic, a subscription reply and a
  // text that is not JSON.
  auto notification = [](const Pubkey& key, std::vector<uint8_t> data) {
    // Key and base64 are valid here, so such a message gets as far as pool_map_upsert, and a
    // refusal must come from there.
    nlohmann::json value = {
        {"pubkey", to_base58(key)},
        {"account", {{"data", {base64_encode(data), "base64"}}, {"owner", kDefaultProgramIdText}}}};
    return nlohmann::json{{"jsonrpc", "2.0"},
                          {"method", "programNotification"},
                          {"params", {{"result", {{"value", value}}}, {"subscription", 2}}}}
        .dump();
  };
  auto short_pool = bytes;
  // Half the subscribed size. Pushing the finished text bypasses the size filter, which only asks
  // the server to choose.
  short_pool.resize(512);
  auto other_magic = bytes;
  // Overwrites the first 8 bytes and keeps the length, so only the magic differs.
  std::copy_n("NOTAPOOL", 8, other_magic.begin());
  push(notification(fixture_key(0x72), short_pool));
  push(notification(fixture_key(0x73), other_magic));
  push(R"({"jsonrpc":"2.0","result":55,"id":1})");
  push("not json {");
  // Comes last on the same connection: once slot 777 is stored, the four messages before it were
  // handled, and the absence checks below mean something.
  ASSERT_TRUE(push_slot_marker(777));
  {
    StateLock held(*state_);
    EXPECT_EQ(state_->pool_map.entries.size(), 1u);
    EXPECT_FALSE(pool_map_get(held, state_->pool_map, fixture_key(0x72)).has_value());
    EXPECT_FALSE(pool_map_get(held, state_->pool_map, fixture_key(0x73)).has_value());
    EXPECT_TRUE(state_->ws_live);
  }

  // Quit while connected and idle: the thread ends within a read slice.
  const auto asked = std::chrono::steady_clock::now();
  state_->quit.store(true);
  thread_.join();
  // An idle read loop looks at the flag every 1000 ms; the other 500 ms allow for closing and
  // joining.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
}

TEST_F(LiveThreadTest, RefusedEndpointBacksOffThenAConnectResets) {
  node_.admin("pubsub-refuse", R"({"refuse":true})");
  std::vector<uint64_t> slept;
  // Records the slices instead of sleeping them, so 91 s of back-off pass at once.
  state_->seams.sleeper = [&](uint64_t ms) { slept.push_back(ms); };
  const std::vector<uint64_t> waits = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  uint64_t wait = kLiveFirstWaitMs;
  for (size_t k = 0; k < waits.size(); ++k) {
    SCOPED_TRACE(k);
    // A failed connect returns `wait` unchanged and only the back-off doubles it: in the second
    // pass 2000 goes in, 2000 is recorded and 4000 comes out.
    wait = live_connect_once(start(node_.pubsub_url()), wait);
    EXPECT_EQ(last_log_text(), "WS connection failed");
    wait = live_back_off(*state_, wait);
    // Taken after both calls, which lock for themselves, and released at the end of each pass.
    StateLock held(*state_);
    EXPECT_EQ(state_->reconnect_count, k + 1);
    EXPECT_EQ(state_->reconnect_backoff_ms, waits[k]);
    EXPECT_EQ(state_->pubsub_error.view(), "WebSocket connect failed");
    EXPECT_GT(state_->pubsub_error_time, 0);
    EXPECT_EQ(last_log().level, kLogError);
    EXPECT_FALSE(state_->ws_live);
    // The whole wait is slept, in slices.
    EXPECT_EQ(std::accumulate(slept.begin(), slept.end(), uint64_t{0}), waits[k]);
    // For example, 1000 ms must be slept in pieces of at most 100 ms, so that the quit flag is
    // looked at in between.
    EXPECT_LE(*std::max_element(slept.begin(), slept.end()), kLiveSleepSliceMs);
    slept.clear();
  }
  // The recorder refers to the local `slept`, which is gone when TearDown joins the thread, so it
  // is removed before the thread starts.
  state_->seams.sleeper = {};

  node_.admin("pubsub-refuse", R"({"refuse":false})");
  run_thread(node_.pubsub_url());
  ASSERT_TRUE(subscribed());
  // Released when the test body ends, before TearDown joins a thread that may need the lock.
  StateLock held(*state_);
  EXPECT_EQ(state_->reconnect_count, 0u);
  EXPECT_EQ(state_->reconnect_backoff_ms, 0u);
  EXPECT_TRUE(state_->pubsub_error.empty());
  EXPECT_TRUE(state_->ws_live);
}

TEST_F(LiveThreadTest, ServerDropRestartsTheWaitAtOneSecond) {
  uint64_t next = 0;
  // Starts from 16000, so a result of 1000 can only come from the reset after a connection.
  thread_ = std::thread([&] { next = live_connect_once(start(node_.pubsub_url()), 16000); });
  ASSERT_TRUE(subscribed());
  node_.admin("pubsub-drop");
  // The drop alone ends the round, without the quit flag; `next` may be read only after this join.
  thread_.join();
  EXPECT_EQ(next, kLiveFirstWaitMs);
  EXPECT_EQ(last_log_text(), "WS closed by server");
  StateLock held(*state_);
  EXPECT_EQ(state_->pubsub_error.view(), "WebSocket closed by server");
  EXPECT_EQ(last_log().level, kLogWarning);
}

TEST_F(LiveThreadTest, WssChecksThePeerAgainstTheTrustedCertificate) {
  {
    // Without the test certificate among the trusted authorities the peer is refused.
    EXPECT_EQ(live_connect_once(start(node_.pubsub_tls_url()), 4000), 4000u);
    // The scope frees the lock before the thread below starts and needs it.
    StateLock held(*state_);
    EXPECT_EQ(state_->pubsub_error.view(), "WebSocket connect failed");
  }
  run_thread(node_.pubsub_tls_url(), node_.ca_file());
  ASSERT_TRUE(subscribed());
  // Shows that messages, not just the handshake, pass over TLS.
  ASSERT_TRUE(push_slot_marker(4242));
  StateLock held(*state_);
  EXPECT_TRUE(state_->ws_live);
  // The refused attempt above left an error here; connecting has cleared it.
  EXPECT_TRUE(state_->pubsub_error.empty());
}

TEST(LiveProgramSubscription, FitsItsBuffer) {
  const auto text = live_program_subscription(fixture_key(0xFF));
  // A text too long for the buffer would give no value, so this is the real check of the fit.
  ASSERT_TRUE(text.has_value());
  EXPECT_LE(text->size(), 256u);
  EXPECT_NE(text->find(to_base58(fixture_key(0xFF))), std::string::npos);
}

}  // namespace
}  // namespace vmr::tui
