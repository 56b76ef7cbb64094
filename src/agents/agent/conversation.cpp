#include "agents/agent/conversation.hpp"

#include "core/json_util.hpp"

namespace vmr::agent {
namespace {

constexpr std::string_view kRoleNames[] = {"system", "user", "assistant", "tool"};

// Every text of the request passes here: the task, file names and contents, command output and
// the model's own texts. A byte that is not part of well-formed UTF-8 becomes U+FFFD, so the
// body is valid JSON text whatever a tool read.
void write_string(std::string& out, std::string_view text) {
  out += '"';
  json_write_escaped(out, text, {.checked_utf8 = true});
  out += '"';
}

void write_message(std::string& out, const AgentMessage& m) {
  out += R"({"role":)";
  write_string(out, kRoleNames[static_cast<size_t>(m.role)]);
  out += R"(,"content":)";
  if (m.content) {
    write_string(out, *m.content);
  } else {
    out += "null";
  }
  if (m.tool_call_id) {
    out += R"(,"tool_call_id":)";
    write_string(out, *m.tool_call_id);
  }
  if (m.reasoning) {
    out += R"(,"reasoning":)";
    write_string(out, *m.reasoning);
  }
  if (!m.tool_calls.empty()) {
    out += R"(,"tool_calls":[)";
    bool first = true;
    for (const AgentToolCall& call : m.tool_calls) {
      if (!first) out += ',';
      first = false;
      out += R"({"id":)";
      write_string(out, call.id);
      out += R"(,"type":"function","function":{"name":)";
      write_string(out, call.name);
      out += R"(,"arguments":)";
      write_string(out, call.arguments);
      out += "}}";
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

void agent_messages_append(AgentConversation& conversation, AgentRole role, std::string_view text) {
  AgentMessage message;
  message.role = role;
  message.content = std::string(text);
  conversation.push_back(std::move(message));
}

void agent_messages_append_user(AgentConversation& conversation, std::string_view text) {
  agent_messages_append(conversation, AgentRole::User, text);
}

size_t agent_trim_context(AgentConversation& conversation, size_t budget) {
  size_t total = 0;
  for (const AgentMessage& m : conversation) {
    if (m.role == AgentRole::Tool && m.content) total += m.content->size();
  }
  size_t replaced = 0;
  for (AgentMessage& m : conversation) {
    if (total <= budget) break;
    if (m.role != AgentRole::Tool || !m.content || m.content->size() <= kElidedToolResult.size()) {
      continue;
    }
    total -= m.content->size() - kElidedToolResult.size();
    *m.content = kElidedToolResult;
    ++replaced;
  }
  return replaced;
}

std::string agent_request_body(std::string_view model, const AgentConversation& conversation,
                               std::string_view tools_json) {
  size_t size = model.size() + tools_json.size() + 64;
  for (const AgentMessage& m : conversation) size += (m.content ? m.content->size() : 0) + 64;
  std::string out;
  out.reserve(size);
  out += R"({"model":)";
  write_string(out, model);
  out += R"(,"temperature":0,"messages":[)";
  bool first = true;
  for (const AgentMessage& m : conversation) {
    if (!first) out += ',';
    first = false;
    write_message(out, m);
  }
  out += R"(],"tools":)";
  out += tools_json;
  out += '}';
  return out;
}

}  // namespace vmr::agent
