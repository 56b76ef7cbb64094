#include "tui/state/app_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"

namespace vmr::tui {
namespace {

// What the listeners saw, as "slot:event:arg" entries in call order.
std::vector<std::string> g_calls;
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
  for (Subscriber& s : *g_table) s.active = 0;
}

class LiveStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    set_clock_for_testing([this] { return now_ms_; });
  }
  void TearDown() override {
    set_clock_for_testing({});
    g_table = nullptr;
  }
  int64_t now_ms_ = 1'700'000'000'500;
};

TEST_F(LiveStatus, SetsFlagsStampsContactAndNotifies) {
  struct Case {
    bool ws_live;
    bool reachable;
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
    state.ws_live = !c.ws_live;
    state.reachable = !c.reachable;
    state.last_contact = 42;
    state.subscribers[3] = {record_a, 7, 1};
    set_live_status(state, c.ws_live, c.reachable);
    EXPECT_EQ(state.ws_live, c.ws_live);
    EXPECT_EQ(state.reachable, c.reachable);
    EXPECT_EQ(state.last_contact, c.last_contact_after);
    EXPECT_EQ(g_calls, std::vector<std::string>{"a:10:7"});
  }
}

TEST_F(LiveStatus, ListenersRunUnderTheLock) {
  static AppState* s_state = nullptr;
  static bool s_lock_was_free = true;
  AppState state;
  s_state = &state;
  state.subscribers[0] = {[](int32_t, uint64_t) { s_lock_was_free = s_state->lock.try_lock(); }, 0,
                          1};
  set_live_status(state, true, true);
  EXPECT_FALSE(s_lock_was_free);
  // The lock is released afterwards.
  EXPECT_TRUE(state.lock.try_lock());
  state.lock.unlock();
}

TEST(NotifySubscribers, CallsActiveEntriesInTableOrder) {
  g_calls.clear();
  SubscriberTable table{};
  notify_subscribers(table, 0);
  EXPECT_TRUE(g_calls.empty());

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
  table[0] = {clear_table, 1, 1};
  table[1] = {record_b, 2, 1};
  notify_subscribers(table, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:0:1", "b:0:2"}));
  EXPECT_EQ(table[1].active, 0);
  g_table = nullptr;
}

}  // namespace
}  // namespace vmr::tui
