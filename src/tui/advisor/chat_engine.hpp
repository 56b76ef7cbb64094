// The advisor's chat engine: the message pushers and the stream commit that every road shares
// (the slash commands, the planner, the model). What answers one input is
// tui/advisor/chat_input.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/state/chat_message.hpp"

namespace vmr::tui {

class StateLock;

// Streamed text is committed to the chat log in pieces of at most this many bytes.
inline constexpr size_t kStreamChunk = 500;

// `tui_make_chat_message` (text cut to 512 bytes) with `turn`.
ChatMessage advisor_make_chat_message(ChatRole role, std::string_view text, ChatTag tag,
                                      uint8_t turn);

// Each pusher takes the state lock for one push; the caller must not hold it. Step messages
// (tool calls, tool results, progress) carry the context's turn, or 1 before the first.
void advisor_post_chat_message(AdvisorContext& context, ChatTag tag, std::string_view text);
void advisor_post_text(AdvisorContext& context, std::string_view text);
void advisor_post_tool_call(AdvisorContext& context, ChatTag tag, std::string_view name);
void advisor_post_error(AdvisorContext& context, std::string_view text);
void advisor_post_progress(AdvisorContext& context, std::string_view text);

// Moves the streamed text into the chat log as assistant messages of at most 500 bytes, every
// one after the first marked as a continuation, and ends the stream. Runs under the lock.
void advisor_stream_commit(const StateLock& held, AppState& state);

// Drops the streamed text, ends the stream and posts `text` as an error. Takes the lock itself.
void advisor_stream_abort(AdvisorContext& context, std::string_view text);

}  // namespace vmr::tui
