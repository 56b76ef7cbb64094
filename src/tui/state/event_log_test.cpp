// The event log and the advisor's chat ring: cuts, saturation, oldest-first order and stamping.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/thread_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

// Gives each test a fresh state whose clock returns `now_ms_`, so that time stamps can be compared
// exactly.
class EventLogRings : public ::testing::Test {
 protected:
  void SetUp() override {
    state_->seams.clock = [this] { return now_ms_; };
  }

  // The last 900 ms must be cut off: the stamps are 1'750'000'000 seconds, not one more.
  int64_t now_ms_ = 1'750'000'000'900;
  std::unique_ptr<AppState> state_ = tui_new_state(Network::Mainnet);
};

TEST_F(EventLogRings, LogCutsAtEightyBytesAndKeepsTheLevelsLowBits) {
  const std::string long_text(81, 'x');
  // 85 bytes go in, so 5 are lost. Level 6 is binary 110, whose low two bits are 2.
  tui_log(*state_, 6, long_text + "tail");
  const EventLog& log = state_->event_log;
  ASSERT_EQ(log.count, 1);
  const EventLogEntry& e = log.oldest(0);
  EXPECT_EQ(e.length, 80);
  EXPECT_EQ(std::string(e.text.data(), e.length), std::string(80, 'x'));
  EXPECT_EQ(e.level, 2);  // 6 & 3
  EXPECT_EQ(e.time, 1'750'000'000);

  tui_log(*state_, kLogWarning, "short");
  const EventLogEntry& second = log.oldest(1);
  EXPECT_EQ(std::string(second.text.data(), second.length), "short");
  EXPECT_EQ(second.level, kLogWarning);
  // A shorter line leaves no bytes of an earlier one behind in its slot.
  EXPECT_EQ(second.text[5], '\0');
}

TEST_F(EventLogRings, ThirtyThreeLogsKeepTheLastThirtyTwo) {
  // Each log adds one to this counter: 250 + 33 is 283, which is 27 after the wrap.
  state_->change_counter = 250;  // wraps at 256
  for (int i = 1; i <= 33; ++i) tui_log(*state_, kLogInfo, "line " + std::to_string(i));
  const EventLog& log = state_->event_log;
  EXPECT_EQ(log.count, 32);
  EXPECT_EQ(log.head, 1);
  const EventLogEntry& oldest = log.oldest(0);
  EXPECT_EQ(std::string(oldest.text.data(), oldest.length), "line 2");
  const EventLogEntry& newest = log.oldest(31);
  EXPECT_EQ(std::string(newest.text.data(), newest.length), "line 33");
  EXPECT_EQ(state_->change_counter, static_cast<uint8_t>(250 + 33));
}

TEST_F(EventLogRings, LogWaitsForTheStateLock) {
  // Declared outside the block because the thread starts while the lock is held but can finish
  // only after its release; joining it inside would wait forever.
  std::optional<testing::WaitingThread> writer;
  {
    StateLock held(*state_);
    writer.emplace([&] { tui_log(*state_, kLogInfo, "from a worker"); });
    // Asleep in the log's wait for the lock, with nothing logged.
    EXPECT_TRUE(writer->sleeps_in_the_call(testing::futex_within(state_->lock)));
    // Reading the count is fine here, as this thread still holds the lock.
    EXPECT_EQ(state_->event_log.count, 0);
  }
  writer->join();
  EXPECT_EQ(state_->event_log.count, 1);
}

TEST(ChatMessages, MakeCutsAtFiveHundredTwelveBytesAndMasksRoleAndTag) {
  const std::string text(600, 'a');
  // Both numbers exceed their bit fields: 9 loses its bit of 8, and 33 its bit of 32.
  const ChatMessage m = tui_make_chat_message(9, text, 33);
  EXPECT_EQ(m.length, 512);
  EXPECT_EQ(m.view(), std::string(512, 'a'));
  EXPECT_EQ(m.role, 1);  // 9 & 7
  EXPECT_EQ(m.tag, 1);   // 33 & 31
  EXPECT_EQ(m.time, 0);
  EXPECT_EQ(m.continuation, 0);
  EXPECT_EQ(m.turn, 0);

  const ChatMessage hi = tui_make_chat_message(kChatRoleUser, "hi", 0);
  EXPECT_EQ(hi.view(), "hi");
  // Starts at 2, just past "hi", and checks that the rest of the array is zero.
  for (size_t i = 2; i < kChatText; ++i) ASSERT_EQ(hi.text[i], '\0') << i;
}

TEST_F(EventLogRings, ChatHistoryIsOldestFirstAndKeepsTheLastSixtyFour) {
  std::array<ChatMessage, kChatMessages> out{};
  {
    StateLock held(*state_);
    EXPECT_EQ(tui_copy_chat_history(held, *state_, out), 0u);
    // 70 messages into 64 places push out the first 6, so the copy starts at "message 7" and the
    // head stands at 6.
    for (int i = 1; i <= 70; ++i) {
      tui_push_chat_message(held, *state_,
                            tui_make_chat_message(0, "message " + std::to_string(i), 0));
    }
    ASSERT_EQ(tui_copy_chat_history(held, *state_, out), 64u);
  }
  EXPECT_EQ(out[0].view(), "message 7");
  EXPECT_EQ(out[63].view(), "message 70");
  EXPECT_EQ(state_->feed.chat.head, 70 % 64);
}

TEST_F(EventLogRings, ChatPushStampsOnlyMessagesWithoutATime) {
  // Its time stays 0, which is what makes the push stamp it.
  ChatMessage stamped = tui_make_chat_message(0, "now", 0);
  ChatMessage kept = tui_make_chat_message(2, "then", 3);
  // A time that is already set must survive the push, along with the turn, continuation and tag.
  kept.time = 1'600'000'000;
  kept.turn = 4;
  kept.continuation = 1;
  std::array<ChatMessage, kChatMessages> out{};
  {
    StateLock held(*state_);
    tui_push_chat_message(held, *state_, stamped);
    tui_push_chat_message(held, *state_, kept);
    ASSERT_EQ(tui_copy_chat_history(held, *state_, out), 2u);
  }
  EXPECT_EQ(out[0].time, 1'750'000'000);
  EXPECT_EQ(out[1].time, 1'600'000'000);
  EXPECT_EQ(out[1].view(), "then");
  EXPECT_EQ(out[1].turn, 4);
  EXPECT_EQ(out[1].continuation, 1);
  EXPECT_EQ(out[1].tag, 3);
}

}  // namespace
}  // namespace vmr::tui
