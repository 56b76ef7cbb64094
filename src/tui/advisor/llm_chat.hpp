// The advisor's model road: with an API key, an input is answered by a streamed chat with the
// product's model service (its chat-completions path) through a `curl` child, offering the
// advisor's tools. The request carries a system prompt, the recent chat history and the input
// behind a live context line and the saved memories; the answer streams into the chat panel,
// tool calls are run and their results sent back for at most five rounds, and the finished answer
// goes to the chat log and past the memory writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "tui/advisor/advisor_context.hpp"
#include "tui/state/chat_message.hpp"
#include "tui/state/fixed_text.hpp"

namespace vmr::tui {

// The per-input limits.
inline constexpr size_t kLlmUserContent = 2048;
inline constexpr size_t kLlmHistory = 10;
inline constexpr size_t kLlmExtras = 12;
inline constexpr size_t kLlmExtraText = 2048;
inline constexpr size_t kLlmCallsPerRound = 4;
inline constexpr size_t kLlmCallId = 64;
inline constexpr size_t kLlmCallName = 32;
inline constexpr size_t kLlmCallArguments = 512;
inline constexpr size_t kLlmErrorText = 256;
inline constexpr size_t kSseLine = 4096;
inline constexpr size_t kLlmContextLine = 256;
inline constexpr uint8_t kLlmRounds = 5;
// curl's whole-transfer limit for one round, in milliseconds.
inline constexpr uint32_t kLlmRequestMs = 90'000;
inline constexpr int kLlmMaxTokens = 2048;

inline constexpr std::string_view kLlmRoundLimitText =
    "I ran out of tool call rounds. Here's what I found above.";

// The model named by VELMOR_MODEL when it is set and not empty, else `fallback`.
std::string advisor_model_name(const Settings& settings, std::string_view fallback);

// The fixed system message of every request.
std::string_view advisor_system_prompt();

// Appends `text` as JSON string content (\t \n \r \\ \" by name, other bytes below 0x20 as
// \u00xx, every other byte unchanged).
void json_escape_append(std::string& list, std::string_view text);

// What the context line is made of, read under the state's lock.
struct LlmSnapshot {
  uint64_t lamports = 0;
  uint8_t token_count = 0;
  size_t pool_count = 0;
  size_t vpool_count = 0;
  bool rpc_healthy = false;
  uint8_t network = 0;  // 0 mainnet, 1 devnet, 2 testnet, 3 localhost
};

// "SOL:<2 decimals> (<tier>) | <n> tokens | <n> pools | <n> vpools | <network> | rpc:<ok|DOWN>";
// none when it does not fit in 256 bytes.
std::optional<std::string> advisor_context_line(const LlmSnapshot& snapshot);

// The final user message: the context line, the memories (each cut to 80 bytes) and the input,
// within 2,048 bytes.
std::string advisor_user_content(std::optional<std::string_view> context_line,
                                 const AdvisorContext& context, std::string_view input);

// One message of the history sent with a request: role 0 user, 1 assistant.
struct LlmHistoryEntry {
  uint8_t role = 0;
  FixedText<kChatText> text;
};

// The last ten user and assistant messages of `log` (oldest first) that are not continuation
// chunks, oldest first.
size_t advisor_select_history(std::span<const ChatMessage> log,
                              std::span<LlmHistoryEntry, kLlmHistory> out);

// The messages array: the system message, the history, the user content, then each extra
// message as it is.
Result<std::string> build_chat_messages(std::span<const LlmHistoryEntry> history,
                                        std::string_view user_content,
                                        std::span<const std::string> extras);

// The request body: model, messages, tools, stream and max_tokens, without spaces.
std::string advisor_request_body(std::string_view model, std::string_view messages);

// One tool call as the model streamed it.
struct LlmToolCall {
  FixedText<kLlmCallId> id;
  FixedText<kLlmCallName> name;
  FixedText<kLlmCallArguments> arguments;
};

// The assistant message that asks for `calls`, in 2,048 bytes; none when its closing brackets do
// not fit.
std::optional<std::string> advisor_tool_calls_message(std::span<const LlmToolCall> calls);

// The tool message answering the call `id` with `result`, in 2,048 bytes.
std::string advisor_tool_result_message(std::string_view id, std::string_view result);

// `text` without its reasoning blocks ("<think>" to "</think>" and the blanks after it; an
// unclosed block ends the text).
std::string advisor_strip_think(std::string_view text);

// The model road of advisor_handle_input (the `ask_model` slot): answers `text` into the chat
// log; every failure becomes a chat message.
void advisor_ask_model(AdvisorContext& context, std::string_view text);

}  // namespace vmr::tui
