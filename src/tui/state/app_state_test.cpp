/*
 * Exercises the shared state of the TUI: the live-status update and its listeners, network names,
 * the choice of RPC URL, the reset of a filled state and the cuts of fixed-length texts. Listeners
 * are plain functions that get only an event and an argument, so they write to the global
 * `g_calls`, which must be empty before a test compares it. `clear_table` also needs `g_table` set
 * before the notice goes out. The later tests build their own state and share nothing with the
 * listeners.
 */
#include "tui/state/app_state.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {
namespace {

// What the listeners saw, as "slot:event:arg" entries in call order.
std::vector<std::string> g_calls;
// Points at a test's local table without owning it, so it must be null again before that table
// goes away.
SubscriberTable* g_table = nullptr;

void record_a(int32_t event, uint64_t arg) {
  g_calls.push_back("a:" + std::to_string(event) + ":" + std::to_string(arg));
}
void record_b(int32_t event, uint64_t arg) {
  g_calls.push_back("b:" + std::to_string(event) + ":" + std::to_string(arg));
}
// Frees every slot while the notice is under way; the later slots must still be called.
void clear_table(int32_t event, uint64_t arg) {
  record_a(event, arg);
  // This frees the slot of the running callback as well as those not yet called.
  for (Subscriber& s : *g_table) s.active = 0;
}

class LiveStatus : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  void TearDown() override { g_table = nullptr; }
  // Milliseconds, while `last_contact` is in seconds: the extra 500 shows that the stamp is cut to
  // 1'700'000'000, not rounded up.
  int64_t now_ms_ = 1'700'000'000'500;
};

TEST_F(LiveStatus, SetsFlagsStampsContactAndNotifies) {
  struct Case {
    bool ws_live;
    bool reachable;
    // Only `reachable` decides this: a live web socket without it leaves the 42 in place.
    int64_t last_contact_after;  // starts at 42
  };
  const Case cases[] = {
      {true, true, 1'700'000'000},
      {false, true, 1'700'000'000},
      {true, false, 42},
      {false, false, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ws_live) + std::to_string(c.reachable));
    g_calls.clear();
    AppState state;
    state.seams.clock = [this] { return now_ms_; };
    // Both flags start as the opposite of what is set, so an update that left one alone would
    // fail.
    state.ws_live = !c.ws_live;
    state.reachable = !c.reachable;
    state.last_contact = 42;
    state.subscribers[3] = {record_a, 7, 1};
    set_live_status(state, c.ws_live, c.reachable);
    EXPECT_EQ(state.ws_live, c.ws_live);
    EXPECT_EQ(state.reachable, c.reachable);
    EXPECT_EQ(state.last_contact, c.last_contact_after);
    // Exactly one entry: event 10 with the slot's argument 7, even though both flags changed.
    EXPECT_EQ(g_calls, std::vector<std::string>{"a:10:7"});
  }
}

TEST_F(LiveStatus, ListenersRunUnderTheLock) {
  // Statics, because a lambda must capture nothing to become a plain callback pointer.
  static AppState* s_state = nullptr;
  static bool s_lock_was_free = true;
  AppState state;
  s_state = &state;
  // The callback runs inside `set_live_status`, so a failed `try_lock` here shows that the lock is
  // held during the call.
  state.subscribers[0] = {[](int32_t, uint64_t) { s_lock_was_free = s_state->lock.try_lock(); }, 0,
                          1};
  set_live_status(state, true, true);
  EXPECT_FALSE(s_lock_was_free);
  // The lock is released afterwards.
  EXPECT_TRUE(state.lock.try_lock());
  // Gives back the lock that the check above has just taken.
  state.lock.unlock();
}

TEST(NotifySubscribers, CallsActiveEntriesInTableOrder) {
  g_calls.clear();
  SubscriberTable table{};
  notify_subscribers(table, 0);
  EXPECT_TRUE(g_calls.empty());

  // Filled out of order on purpose: slot 31 is written before slot 2, yet slot 2 must be called
  // first.
  table[31] = {record_b, 31, 1};
  table[2] = {record_a, 2, 1};
  table[5] = {record_b, 5, 0};  // free slot
  table[9] = {nullptr, 9, 1};   // active but without a callback: skipped, not called
  notify_subscribers(table, 9);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:9:2", "b:9:31"}));
}

TEST(NotifySubscribers, ChangesDuringTheCallsDoNotAffectThem) {
  g_calls.clear();
  SubscriberTable table{};
  g_table = &table;
  // Slot 0 frees slot 1 before its turn. That "b:0:2" still arrives shows that the notice does not
  // look at `active` again between calls.
  table[0] = {clear_table, 1, 1};
  table[1] = {record_b, 2, 1};
  notify_subscribers(table, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:0:1", "b:0:2"}));
  // Proves that the table really was cleared, so the call to slot 1 was not made just because
  // nothing had changed.
  EXPECT_EQ(table[1].active, 0);
  g_table = nullptr;
}

TEST(TuiParseNetwork, ExactLowerCaseNamesOnly) {
  // The near misses cover case, a longer name, a similar word, a trailing space and no text at
  // all; none may fall back to a network.
  const std::pair<std::string_view, std::optional<Network>> cases[] = {
      {"mainnet", Network::Mainnet},  {"devnet", Network::Devnet},
      {"testnet", Network::Testnet},  {"localhost", Network::Localhost},
      {"Mainnet", std::nullopt},      {"DEVNET", std::nullopt},
      {"mainnet-beta", std::nullopt}, {"localnet", std::nullopt},
      {"mainnet ", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [word, want] : cases) {
    SCOPED_TRACE(std::string(word));
    EXPECT_EQ(tui_parse_network(word), want);
  }
}

TEST(TuiRpcUrl, CustomUrlElseTheNetworksSetting) {
  auto state = tui_new_state(Network::Mainnet);
  // The settings are const behind the pointer, so the test swaps in a whole new object. Testnet is
  // left unset to reach the default value.
  state->settings =
      std::make_shared<const Settings>(Settings{}
                                           .set(Setting::MainnetRpcUrl, "http://mainnet.test/rpc")
                                           .set(Setting::DevnetRpcUrl, "http://devnet.test/rpc")
                                           .unset(Setting::TestnetRpcUrl));
  const std::pair<Network, std::string> cases[] = {
      {Network::Mainnet, "http://mainnet.test/rpc"},
      {Network::Devnet, "http://devnet.test/rpc"},
      {Network::Testnet, std::string(setting_info(Setting::TestnetRpcUrl).default_value)},
      {Network::Localhost, "http://127.0.0.1:8899"},
  };
  for (const auto& [network, want] : cases) {
    // Only the network changes between the rounds; `rpc_url` is not set until after the loop.
    state->network = network;
    EXPECT_EQ(tui_rpc_url(*state), want);
  }
  // A custom URL wins, even one equal to another network's default.
  state->network = Network::Localhost;
  // The network and the URL disagree here, so a URL derived from the network, or one dropped for
  // looking like a default, would fail.
  state->rpc_url = "http://devnet.test/rpc";
  EXPECT_EQ(tui_rpc_url(*state), "http://devnet.test/rpc");
  state->network = Network::Devnet;
  state->rpc_url = "http://127.0.0.1:8899";
  EXPECT_EQ(tui_rpc_url(*state), "http://127.0.0.1:8899");
}

TEST(TuiInitState, EmptiesAFilledStateInPlace) {
  auto state = testing::filled_tui_state();
  AppState& s = *state;
  s.rpc_url = "http://custom.test";
  s.quit.store(true);
  s.feed.agents_running.store(true);
  s.feed.relay_identity.present = true;
  {
    // Pushing a chat message takes the held lock as an argument; the block ends so that the lock
    // is free again before the reset.
    StateLock held(s);
    tui_push_chat_message(held, s, tui_make_chat_message(0, "hello", 0));
  }
  // Without something to empty, the checks after the reset would prove nothing, so the test stops
  // here if the fixture is bare.
  ASSERT_GT(s.pool_map.entries.size(), 0u);
  ASSERT_GT(s.event_log.count, 0);

  tui_init_state(s, Network::Testnet);
  EXPECT_EQ(s.network, Network::Testnet);
  // The reset goes back to the starting state, in which loading is true, rather than setting every
  // flag to false.
  EXPECT_TRUE(s.loading);
  EXPECT_TRUE(s.rpc_url.empty());
  EXPECT_FALSE(s.quit.load());
  EXPECT_FALSE(s.feed.agents_running.load());
  EXPECT_FALSE(s.feed.relay_identity.present);
  EXPECT_EQ(s.feed.chat.count, 0);
  EXPECT_TRUE(s.pool_map.entries.empty());
  EXPECT_EQ(s.pool_map.pools_added, 0u);
  EXPECT_EQ(s.pool_map.total_tvl, 0u);
  // One sum covers eight lists: a single entry left in one of them makes it differ from zero.
  EXPECT_EQ(s.farms.count + s.ml_brains.count + s.orderbooks.count + s.proposals.count +
                s.lotteries.count + s.cl_pools.count + s.cl_positions.count + s.migrations.count,
            0u);
  // The old contents must go too, not just the counts, so the first entries are looked at
  // directly.
  EXPECT_EQ(s.orderbooks.entries[0].account.order_count, 0);
  EXPECT_EQ(s.farms.entries[0].address, Pubkey{});
  EXPECT_FALSE(s.vpools.loaded);
  EXPECT_EQ(s.vpools.slot_count, 0u);
  EXPECT_FALSE(s.vpools.slots[0].present);
  EXPECT_FALSE(s.has_wallet);
  EXPECT_EQ(s.sol_balance, 0u);
  EXPECT_EQ(s.token_balance_count, 0);
  EXPECT_EQ(s.token_balances[0].amount, 0u);
  EXPECT_EQ(s.event_log.count, 0);
  EXPECT_EQ(s.change_counter, 0);
  EXPECT_FALSE(s.reachable);
  EXPECT_EQ(s.current_slot, 0u);
  EXPECT_TRUE(s.wallet_address.empty());
}

// Every fixed-length text of the state is cut between characters: a thread title (64 bytes), a
// post (256), an event-log line (80), a chat message (512) and a status line (80), each given
// more CJK characters (3 bytes each) than it holds, keeps whole characters only.
TEST(FixedFields, CutBetweenCharacters) {
  std::string cjk;
  // 200 characters of 3 bytes and the 3-byte prefix make 603 bytes, more than the largest field
  // holds.
  for (int i = 0; i < 200; ++i) cjk += "\xe6\xb5\x8b";
  const std::string text = "S1 " + cjk;  // the characters start at byte 3
  auto state = tui_new_state(Network::Localhost);
  FixedText<64> title;
  title.assign(text);
  FeedItem post;
  post.set_text(text);
  tui_log(*state, 0, text);
  const ChatMessage message = tui_make_chat_message(0, text, 0);
  FixedText<kWalletStatusText> status;
  status.assign(text);
  // The newest line, since `oldest` counts up from the oldest one at 0.
  const EventLogEntry& logged = state->event_log.oldest(state->event_log.count - 1);
  // With characters starting at byte 3, each whole cut is a multiple of 3: 64 gives 63, 256 gives
  // 255, 80 gives 78 and 512 gives 510.
  const std::pair<std::string_view, size_t> cuts[] = {
      {title.view(), 63},
      {post.view(), 255},
      {std::string_view(logged.text.data(), logged.length), 78},
      {std::string_view(message.text.data(), message.length), 510},
      {status.view(), 78},
  };
  for (const auto& [cut, bytes] : cuts) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(cut, std::string_view(text).substr(0, bytes));
  }
}

}  // namespace
}  // namespace vmr::tui
