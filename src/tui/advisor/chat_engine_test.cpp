/*
 * Tests the message pushers, the stream commit and abort, and the routing of one input, each on a
 * fresh AppState. The tests act through an AdvisorContext or the stream itself, then read the log
 * back with chat_engine_log and compare it message by message. Stub roads replace the model and
 * the planner, so no request leaves the process.
 */
#include "tui/advisor/chat_engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tui/advisor/chat_input.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

// In milliseconds, while a message's time is in seconds: the log is expected to show
// 1'700'000'000.
constexpr int64_t kChatEngineNowMs = 1'700'000'000'000;

// Returns a copy of the n messages held, so the tests can inspect them after the lock is released.
// It takes the lock itself, so a test that holds one closes that scope before calling.
std::vector<ChatMessage> chat_engine_log(AppState& state) {
  std::array<ChatMessage, kChatMessages> out;
  StateLock held(state);
  const size_t n = tui_copy_chat_history(held, state, out);
  return {out.begin(), out.begin() + n};
}

// Roads that say which one was taken.
void chat_engine_model(AdvisorContext& context, std::string_view text) {
  advisor_post_text(context, fmt::format("model: {}", text));
}
void chat_engine_planner(AdvisorContext& context, std::string_view text) {
  advisor_post_text(context, fmt::format("planner: {}", text));
}
// Both stubs put their own name in front of the text, which makes the road taken visible in the
// log.
constexpr AdvisorRoads kChatEngineRoads{.ask_model = chat_engine_model,
                                        .ask_planner = chat_engine_planner};

TEST(AdvisorChatEngine, RoutesByFirstByteAndKey) {
  auto state = tui_new_state(Network::Localhost);
  AdvisorContext context{.state = *state, .roads = &kChatEngineRoads};
  advisor_handle_input(context, "");
  EXPECT_TRUE(chat_engine_log(*state).empty());

  // The same question is asked twice, first without a key and then with one, so that only the key
  // can explain the different road.
  advisor_handle_input(context, "what pools should I enter?");
  context.api_key = "key";
  advisor_handle_input(context, "what pools should I enter?");
  // The key is still set here, so this also shows that the slash is tested before the key.
  advisor_handle_input(context, "/Balance");
  const auto log = chat_engine_log(*state);
  ASSERT_EQ(log.size(), 3u);
  // No message of the user's own: only the answers.
  EXPECT_EQ(log[0].view(), "planner: what pools should I enter?");
  EXPECT_EQ(log[1].view(), "model: what pools should I enter?");
  EXPECT_EQ(log[2].view(), "Unknown command: /Balance. Type /help.");
  EXPECT_EQ(log[2].role, static_cast<uint8_t>(ChatRole::Error));

  // Empty roads answer nothing.
  const AdvisorRoads none{};
  // The key is still set, so the model's road would be chosen; as it is null, the log stays at
  // three messages.
  context.roads = &none;
  advisor_handle_input(context, "hello");
  EXPECT_EQ(chat_engine_log(*state).size(), 3u);
}

// Posts one message of each kind on turn 0, then two more on turn 3, and compares the log with a
// table in the same order. Step messages show 1 and then 3, while answers and errors stay at 0
// even once the turn is set.
TEST(AdvisorChatEngine, PushersStampRoleTagAndTurn) {
  auto state = tui_new_state(Network::Localhost);
  state->seams.clock = [] { return kChatEngineNowMs; };
  AdvisorContext context{.state = *state};
  advisor_post_chat_message(context, ChatTag::RiskScan, "result");
  advisor_post_tool_call(context, ChatTag::RiskScan, "risk_scan");
  advisor_post_progress(context, "thinking");
  advisor_post_text(context, "answer");
  advisor_post_error(context, "failed");
  context.turn = 3;
  advisor_post_chat_message(context, ChatTag::Explain, "later");
  // Posted text is cut and not split: 600 bytes become one message of 512, with no continuation.
  advisor_post_text(context, std::string(600, 'a'));
  struct Row {
    ChatRole role;
    ChatTag tag;
    uint8_t turn;
    size_t length;
  };
  const Row rows[] = {
      {ChatRole::ToolResult, ChatTag::RiskScan, 1, 6},
      {ChatRole::ToolCall, ChatTag::RiskScan, 1, 9},
      {ChatRole::Progress, ChatTag::None, 1, 8},
      {ChatRole::Assistant, ChatTag::None, 0, 6},
      {ChatRole::Error, ChatTag::None, 0, 6},
      {ChatRole::ToolResult, ChatTag::Explain, 3, 5},
      {ChatRole::Assistant, ChatTag::None, 0, 512},
  };
  const auto log = chat_engine_log(*state);
  ASSERT_EQ(log.size(), std::size(rows));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].role, static_cast<uint8_t>(rows[i].role));
    EXPECT_EQ(log[i].tag, static_cast<uint8_t>(rows[i].tag));
    EXPECT_EQ(log[i].turn, rows[i].turn);
    EXPECT_EQ(log[i].length, rows[i].length);
    EXPECT_EQ(log[i].continuation, 0);
    EXPECT_EQ(log[i].time, kChatEngineNowMs / 1000);
  }
}

TEST(AdvisorChatEngine, StreamCommitInChunks) {
  auto state = tui_new_state(Network::Localhost);
  std::string text;
  // The alphabet repeats every 26 bytes, which does not divide 500, so the pieces begin with
  // different letters ('a', 'g' and 'm'). A repeated or shifted piece would therefore fail the
  // comparison.
  for (size_t i = 0; i < 1200; ++i) text += static_cast<char>('a' + i % 26);
  {
    // advisor_stream_commit needs the lock held by its caller; the scope ends before
    // chat_engine_log takes its own.
    StateLock held(*state);
    state->advisor_stream.text.assign(text);
    state->advisor_stream.streaming = true;
    advisor_stream_commit(held, *state);
    EXPECT_EQ(state->advisor_stream.text.length, 0);
    EXPECT_FALSE(state->advisor_stream.streaming);
    // An empty stream commits nothing but still ends the stream.
    state->advisor_stream.streaming = true;
    advisor_stream_commit(held, *state);
    EXPECT_FALSE(state->advisor_stream.streaming);
  }
  const auto log = chat_engine_log(*state);
  ASSERT_EQ(log.size(), 3u);
  const size_t lengths[] = {500, 500, 200};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].view(), text.substr(i * 500, lengths[i]));
    EXPECT_EQ(log[i].role, static_cast<uint8_t>(ChatRole::Assistant));
    EXPECT_EQ(log[i].continuation, i == 0 ? 0 : 1);
  }
}

TEST(AdvisorChatEngine, StreamAbort) {
  auto state = tui_new_state(Network::Localhost);
  state->advisor_stream.text.assign("partial answer");
  state->advisor_stream.streaming = true;
  AdvisorContext context{.state = *state};
  advisor_stream_abort(context, "Connection lost.");
  EXPECT_EQ(state->advisor_stream.text.length, 0);
  EXPECT_FALSE(state->advisor_stream.streaming);
  const auto log = chat_engine_log(*state);
  // Exactly one message: the partial answer is dropped and does not reach the log.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].view(), "Connection lost.");
  EXPECT_EQ(log[0].role, static_cast<uint8_t>(ChatRole::Error));
}

}  // namespace
}  // namespace vmr::tui
