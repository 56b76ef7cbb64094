// The coding agent's conversation with the model: its messages, the request body that carries
// them to the router (an OpenAI-style chat-completions request), and the trimming that keeps the
// tool results within a budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::agent {

enum class AgentRole : uint8_t { System, User, Assistant, Tool };

struct AgentToolCall {
  std::string id;
  std::string name;
  // The JSON text exactly as the model sent it; "{}" when it sent no string.
  std::string arguments;
};

struct AgentMessage {
  AgentRole role = AgentRole::User;
  std::optional<std::string> content;
  std::vector<AgentToolCall> tool_calls;    // assistant messages
  std::optional<std::string> tool_call_id;  // tool messages
  std::optional<std::string> reasoning;     // assistant messages
};

using AgentConversation = std::vector<AgentMessage>;

// What an elided tool result is replaced with (111 bytes).
inline constexpr std::string_view kElidedToolResult =
    "[elided: this tool result was dropped to stay within the context window. Re-run the tool if "
    "you still need it.]";

// Appends a message of `role` whose content is `text`.
void agent_messages_append(AgentConversation& conversation, AgentRole role, std::string_view text);
void agent_messages_append_user(AgentConversation& conversation, std::string_view text);

// Keeps the tool results' total content within `budget` bytes: while it is over, the oldest tool
// results longer than the marker are replaced by kElidedToolResult. Shorter results and the other
// messages stay, so the total may stay over. Returns how many results were replaced.
size_t agent_trim_context(AgentConversation& conversation, size_t budget);

// The request body, written without blanks: {"model":...,"temperature":0,"messages":[...],
// "tools":<tools_json as it is>}. Each message has "role" and "content" (null when none), then
// "tool_call_id", "reasoning" and "tool_calls" when it has them. Every text is valid UTF-8 there:
// a byte that is not part of well-formed UTF-8 is written as U+FFFD.
std::string agent_request_body(std::string_view model, const AgentConversation& conversation,
                               std::string_view tools_json);

}  // namespace vmr::agent
