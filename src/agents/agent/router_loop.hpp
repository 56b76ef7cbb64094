// The coding agent's run: a conversation with a model behind the product service's AI router (an
// OpenAI-style chat-completions endpoint), which is offered the local and remote tools, whose
// tool calls are run and fed back, until it answers without a tool call or a limit is reached.
// Headless: nothing is read from the user; progress goes to standard error, and what the model
// or a tool wrote passes sanitize_outside_text on its way there (sanitize_outside_line where it
// stands in a line of the program's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/agent/conversation.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"

namespace vmr::agent {

// The first message of every conversation (3,016 bytes).
extern const std::string_view kAgentSystemPrompt;

inline constexpr std::string_view kAgentDefaultModel = "vmr-pro";
inline constexpr uint32_t kAgentMaxIterations = 40;
inline constexpr uint32_t kAgentDeadlineSeconds = 900;
inline constexpr size_t kAgentToolResultBudget = 0x40000;
// Retries of one iteration's request, shared by overflow, rate-limit and upstream errors.
inline constexpr uint32_t kAgentMaxRetries = 2;
// The waits before the first and the second retry of a rate-limited or failing upstream.
inline constexpr uint64_t kAgentRetryWaitMs[kAgentMaxRetries] = {20000, 45000};
// The router's last error message is kept up to this many bytes.
inline constexpr size_t kRouterErrorCap = 512;

struct AgentRunConfig {
  uint32_t max_iterations = kAgentMaxIterations;
  bool progress = true;                        // the per-call progress lines
  std::optional<std::string> extra_user_text;  // sent before the task
  bool mcp_on = true;
  bool full_schemas = false;
  bool transcript = false;                      // accepted; no transcript is written
  uint32_t deadline_s = kAgentDeadlineSeconds;  // 0: none
  std::optional<std::string> extra_mcp_url;
  std::string label = "agent";  // what progress lines call the extra server's tools
  size_t tool_result_budget = kAgentToolResultBudget;
};

struct AgentRunResult {
  std::string answer;
  uint32_t iterations = 0;
  uint32_t tool_calls = 0;
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  bool converged = false;
};

// Runs one task against the router at `router_url` with the tools of the working directory.
// Ends normally when the model answers without a tool call (converged), at the deadline, after
// the last iteration, or when a reply carries no message (not converged). Errors: ApiError when
// the router refused the request for good (last_router_error says why), the transport's
// CurlSpawnFailed, CurlFailed, EmptyResponse, BadResponseShape, and the working directory's.
// The settings, the clock of the deadline and the sleeper of the retries are those of `ctx`.
Result<AgentRunResult> agent_loop(const Context& ctx, std::string_view router_url,
                                  std::string_view key, std::string_view task,
                                  std::string_view model, const AgentRunConfig& config);

// Runs the task with the model (kAgentDefaultModel when none) against the service's router and
// prints the answer and a summary line, or why the run failed. Returns 0 when the run converged,
// 1 otherwise.
uint8_t agent_run(const Context& ctx, std::string_view key, std::string_view task,
                  std::optional<std::string_view> model, bool mcp_on, bool full_schemas,
                  bool transcript, std::optional<std::string_view> extra_mcp_url,
                  std::string_view label);

// agent_run with no extra MCP server and the label "agent".
uint8_t agent_run_default(const Context& ctx, std::string_view key, std::string_view task,
                          std::optional<std::string_view> model, bool mcp_on, bool full_schemas,
                          bool transcript);

// The message of the last error object the router sent (at most kRouterErrorCap bytes); empty
// when it had none.
std::string last_router_error();

// A JSON integer above 0 as it is, a number above 0 truncated toward zero (at most 2^64 - 1),
// anything else 0.
uint64_t json_number_to_u64(const Json& value);

// Prints "      ↳ " + `text` + "\n".
void print_tool_note(std::string_view text);

}  // namespace vmr::agent
