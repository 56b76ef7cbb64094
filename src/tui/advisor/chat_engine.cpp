/*
 * Builds the advisor's chat messages and puts them into the shared chat log. Each posting function
 * settles the role, tag and turn, then goes through push, which locks the state for that one
 * message. advisor_stream_commit runs under a lock its caller already holds, so a long answer
 * enters the log in one go, with no other lock holder's message between its pieces.
 */
#include "tui/advisor/chat_engine.hpp"

#include <algorithm>

#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

// Turn 0 stands for "no tool round yet" and is shown as 1; a turn of 3 stays 3.
uint8_t step_turn(const AdvisorContext& context) { return context.turn == 0 ? 1 : context.turn; }

void push(AdvisorContext& context, const ChatMessage& message) {
  StateLock held(context.state);
  tui_push_chat_message(held, context.state, message);
}

}  // namespace

ChatMessage advisor_make_chat_message(ChatRole role, std::string_view text, ChatTag tag,
                                      uint8_t turn) {
  ChatMessage message =
      tui_make_chat_message(static_cast<uint8_t>(role), text, static_cast<uint8_t>(tag));
  message.turn = turn;
  return message;
}

void advisor_post_chat_message(AdvisorContext& context, ChatTag tag, std::string_view text) {
  push(context, advisor_make_chat_message(ChatRole::ToolResult, text, tag, step_turn(context)));
}

void advisor_post_text(AdvisorContext& context, std::string_view text) {
  push(context, advisor_make_chat_message(ChatRole::Assistant, text, ChatTag::None, 0));
}

void advisor_post_tool_call(AdvisorContext& context, ChatTag tag, std::string_view name) {
  push(context, advisor_make_chat_message(ChatRole::ToolCall, name, tag, step_turn(context)));
}

void advisor_post_error(AdvisorContext& context, std::string_view text) {
  push(context, advisor_make_chat_message(ChatRole::Error, text, ChatTag::None, 0));
}

void advisor_post_progress(AdvisorContext& context, std::string_view text) {
  push(context,
       advisor_make_chat_message(ChatRole::Progress, text, ChatTag::None, step_turn(context)));
}

void advisor_stream_commit(const StateLock& held, AppState& state) {
  AdvisorStream& stream = state.advisor_stream;
  const std::string_view text = stream.text.view();
  // Pieces start at 0, 500, 1000 and so on; an empty text skips the loop, and the stream still
  // ends below.
  for (size_t at = 0; at < text.size(); at += kStreamChunk) {
    ChatMessage message = advisor_make_chat_message(
        ChatRole::Assistant, text.substr(at, kStreamChunk), ChatTag::None, 0);
    message.continuation = at > 0 ? 1 : 0;
    tui_push_chat_message(held, state, message);
  }
  stream.text.length = 0;
  stream.streaming = false;
}

void advisor_stream_abort(AdvisorContext& context, std::string_view text) {
  {
    // This scope must close before advisor_post_error, which takes the same lock again inside
    // push.
    StateLock held(context.state);
    context.state.advisor_stream.text.length = 0;
    context.state.advisor_stream.streaming = false;
  }
  advisor_post_error(context, text);
}

}  // namespace vmr::tui
