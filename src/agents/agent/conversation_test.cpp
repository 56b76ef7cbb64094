#include "agents/agent/conversation.hpp"

#include <gtest/gtest.h>

namespace vmr::agent {
namespace {

// Every kind of message, with texts that need escaping, written byte for byte.
TEST(AgentRequestBody, AFixedConversationExactly) {
  AgentConversation c;
  agent_messages_append(c, AgentRole::System, "be \"brief\"");
  agent_messages_append_user(c, "line1\nline2\ttab\\ \x01 é");
  AgentMessage assistant;
  assistant.role = AgentRole::Assistant;
  assistant.reasoning = "think";
  assistant.tool_calls = {{"c1", "bash", R"({"cmd":"ls"})"}, {"", "read", "{}"}};
  c.push_back(assistant);
  AgentMessage tool;
  tool.role = AgentRole::Tool;
  tool.content = "exit 0\r\n";
  tool.tool_call_id = "c1";
  c.push_back(tool);
  AgentMessage said;
  said.role = AgentRole::Assistant;
  said.content = "";
  c.push_back(said);

  EXPECT_EQ(
      agent_request_body("vmr-\"pro\"", c, "[{\"t\":1}]"),
      R"({"model":"vmr-\"pro\"","temperature":0,"messages":[)"
      R"({"role":"system","content":"be \"brief\""},)"
      R"({"role":"user","content":"line1\nline2\ttab\\ \u0001 é"},)"
      R"({"role":"assistant","content":null,"reasoning":"think","tool_calls":[)"
      R"({"id":"c1","type":"function","function":{"name":"bash","arguments":"{\"cmd\":\"ls\"}"}},)"
      R"({"id":"","type":"function","function":{"name":"read","arguments":"{}"}}]},)"
      R"({"role":"tool","content":"exit 0\r\n","tool_call_id":"c1"},)"
      R"({"role":"assistant","content":""}],"tools":[{"t":1}]})");
}

std::vector<size_t> tool_sizes(const AgentConversation& c) {
  std::vector<size_t> sizes;
  for (const auto& m : c) {
    if (m.role == AgentRole::Tool) sizes.push_back(m.content->size());
  }
  return sizes;
}

TEST(AgentTrimContext, OldestLongResultsGoFirst) {
  constexpr size_t kKiB = 1024;
  struct Case {
    const char* name;
    std::vector<size_t> results;
    size_t budget;
    size_t replaced;
    std::vector<size_t> after;
  };
  const size_t marker = kElidedToolResult.size();
  const std::vector<Case> cases = {
      {"within the budget", {100 * kKiB, 100 * kKiB}, 256 * kKiB, 0, {100 * kKiB, 100 * kKiB}},
      {"three of 100 KiB",
       {100 * kKiB, 100 * kKiB, 100 * kKiB},
       256 * kKiB,
       1,
       {marker, 100 * kKiB, 100 * kKiB}},
      {"a quarter of the budget",
       {100 * kKiB, 100 * kKiB, 100 * kKiB},
       64 * kKiB,
       3,
       {marker, marker, marker}},
      {"111 bytes or less stay", {111, 50, 111}, 100, 0, {111, 50, 111}},
      {"112 bytes go", {112, 111}, 200, 1, {marker, 111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentConversation conversation;
    agent_messages_append(conversation, AgentRole::System, std::string(500 * kKiB, 's'));
    for (size_t size : c.results) {
      agent_messages_append(conversation, AgentRole::Tool, std::string(size, 'x'));
      agent_messages_append(conversation, AgentRole::Assistant, std::string(300, 'a'));
    }
    EXPECT_EQ(agent_trim_context(conversation, c.budget), c.replaced);
    EXPECT_EQ(tool_sizes(conversation), c.after);
    EXPECT_EQ(conversation[0].content->size(), 500 * kKiB);
  }
  EXPECT_EQ(kElidedToolResult.size(), 111u);
}

}  // namespace
}  // namespace vmr::agent
