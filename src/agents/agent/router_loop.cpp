/*
 * Drives a tool-using chat model: it sends the conversation to a chat-completions endpoint, runs
 * the tools the model asks for, appends their results and asks again until a reply comes without
 * tool calls or a limit is reached. agent_run sets up the configuration and turns the outcome into
 * an exit code, while agent_loop owns the conversation and the counters. Each iteration goes
 * through request_with_retries, which calls router_call and parse_router_reply, and then through
 * dispatch_tool for each call. The text of the last router error is kept in a namespace-level
 * string, which the retry logic reads to choose between trimming, waiting and giving up.
 */
#include "agents/agent/router_loop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "agents/agent/local_tools.hpp"
#include "agents/agent/tool_assembly.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr::agent {
namespace {

// Five minutes for one request; a retry starts with a fresh allowance, so a whole iteration can
// take longer.
constexpr uint32_t kRouterTimeoutMs = 300000;
constexpr size_t kRouterReplyCap = 8 * 1024 * 1024;
// Room for the whole formatted header, not just the key.
constexpr size_t kBearerHeaderCap = 512;
// Limits only the printed excerpt; the full reasoning still goes back into the conversation.
constexpr size_t kReasoningShown = 200;
constexpr size_t kProgressArgShown = 80;

// The router reports its reasons as prose, so request_with_retries sorts errors by searching for
// these phrases. This list is tried before the rate-limit and upstream ones.
constexpr std::array<std::string_view, 11> kOverflowWords = {
    "context length",    "context_length", "context window",         "maximum context",
    "too many tokens",   "token limit",    "reduce the length",      "prompt is too long",
    "input is too long", "exceeds",        "context_length_exceeded"};
constexpr std::array<std::string_view, 5> kRateLimitWords = {"rate limit", "rate reached",
                                                             "too many requests", "429", "3021"};
constexpr std::string_view kUpstreamWords = "upstream inference error";

// Written by note_router_error alone. Each error reply replaces it, so it has to be read before
// the next router call.
std::string g_last_router_error;

// agent_loop decides whether to go on by looking at tool_calls, not at this value; it tests only
// for Length, to warn about a cut answer.
enum class Finish { Stop, ToolCalls, Length, Other };

// What agent_loop needs from a reply. Token counts stay 0 when the reply has no usage object, and
// has_message tells a missing message apart from one with empty content.
struct RouterReply {
  Finish finish = Finish::Other;
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  bool has_message = false;
  std::string content;
  std::string reasoning;
  std::vector<AgentToolCall> tool_calls;
};

// The message of an error member: the member itself when it is a string, else its "message".
std::string error_message(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    auto m = error.find("message");
    if (m != error.end() && m->is_string()) return m->get<std::string>();
  }
  return {};
}

// Keeps and prints the router's error message.
void note_router_error(const Json& error) {
  // Cleared before the message is read, so an error without text leaves an empty string rather
  // than the previous error's words, which would steer the retry logic wrongly.
  g_last_router_error.clear();
  const std::string message = error_message(error);
  if (message.empty()) return;
  g_last_router_error = utf8_prefix(message, kRouterErrorCap);
  const std::string shown = sanitize_outside_line(g_last_router_error);
  // A message that already opens with the name is printed as it stands, so the name does not
  // appear twice.
  if (g_last_router_error.starts_with("Velmor")) {
    eprint("{}\n", shown);
  } else {
    eprint("Velmor AI Router error: {}\n", shown);
  }
}

// A missing member, a null and a value of another type all give an empty string. This matters for
// content, which is commonly null in replies that carry tool calls.
std::string string_member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Turns a reply body into a RouterReply. Only a body that is not a JSON object, an error member,
// or a missing or unusable first choice fails; anything absent below that level leaves the
// defaults in place.
Result<RouterReply> parse_router_reply(std::string_view body) {
  auto parsed = json_parse(body);
  if (!parsed || !parsed->is_object()) return fail(Error::BadResponseShape);
  const Json& reply = *parsed;
  // Looked at before choices, so an error reply becomes ApiError, the one error
  // request_with_retries considers retrying, and not BadResponseShape.
  if (auto error = reply.find("error"); error != reply.end()) {
    note_router_error(*error);
    return fail(Error::ApiError);
  }
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty() ||
      !(*choices)[0].is_object()) {
    return fail(Error::BadResponseShape);
  }
  const Json& choice = (*choices)[0];
  RouterReply out;
  const std::string finish = string_member(choice, "finish_reason");
  out.finish = finish == "stop"         ? Finish::Stop
               : finish == "tool_calls" ? Finish::ToolCalls
               : finish == "length"     ? Finish::Length
                                        : Finish::Other;
  if (auto usage = reply.find("usage"); usage != reply.end() && usage->is_object()) {
    if (auto p = usage->find("prompt_tokens"); p != usage->end()) {
      out.prompt_tokens = json_number_to_u64(*p);
    }
    if (auto c = usage->find("completion_tokens"); c != usage->end()) {
      out.completion_tokens = json_number_to_u64(*c);
    }
  }
  auto message = choice.find("message");
  // Still a success: has_message stays false and agent_loop ends the run without an answer.
  if (message == choice.end() || !message->is_object()) return out;
  out.has_message = true;
  out.content = string_member(*message, "content");
  out.reasoning = string_member(*message, "reasoning");
  auto calls = message->find("tool_calls");
  if (calls == message->end() || !calls->is_array()) return out;
  // Entries without a function object or a string name are skipped, since there would be nothing
  // to dispatch. Arguments that are missing or not a string become "{}", so the call still carries
  // a JSON object.
  for (const Json& call : *calls) {
    if (!call.is_object()) continue;
    auto function = call.find("function");
    if (function == call.end() || !function->is_object()) continue;
    auto name = function->find("name");
    if (name == function->end() || !name->is_string()) continue;
    auto arguments = function->find("arguments");
    out.tool_calls.push_back({string_member(call, "id"), name->get<std::string>(),
                              arguments != function->end() && arguments->is_string()
                                  ? arguments->get<std::string>()
                                  : std::string("{}")});
  }
  return out;
}

// Wipes a header that holds the key when it goes out of scope.
struct WipedHeaders {
  std::vector<std::string> headers;
  ~WipedHeaders() {
    for (std::string& h : headers) secure_wipe(h.data(), h.size());
  }
};

// One chat-completions request. The key travels in curl's configuration on its standard input
// (core/curl_request.hpp), and a long body in a private temporary file.
Result<RouterReply> router_call(const Settings& settings, std::string_view url,
                                std::string_view key, std::string body) {
  std::array<char, kBearerHeaderCap> buf{};
  auto bearer = format_bearer_header(buf, key);
  if (!bearer) return fail(Error::CurlSpawnFailed);
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = std::string(url);
  WipedHeaders headers;
  headers.headers = {"Content-Type: application/json", std::string(*bearer),
                     "HTTP-Referer: " + settings.value(Setting::HomePageUrl)};
  // The header has been copied into headers by now, so the stack buffer can be cleared; doing it
  // earlier would spoil the copy.
  secure_wipe(buf.data(), buf.size());
  // This is a second copy of the key, outside the reach of the WipedHeaders destructor, which is
  // why it is wiped by hand right after the request, before any return.
  request.headers = headers.headers;
  request.body = std::move(body);
  request.total_timeout_ms = kRouterTimeoutMs;
  // The reply and curl's status line after it.
  request.max_reply = kRouterReplyCap + 16;
  auto reply = curl_request(request);
  for (std::string& h : request.headers) secure_wipe(h.data(), h.size());
  if (!reply) {
    const Error e = reply.error();
    // Reduces curl's failures to two: a failed transfer or an oversized reply is CurlFailed,
    // everything else CurlSpawnFailed. Neither is ApiError, so request_with_retries does not
    // repeat them.
    return fail(e == Error::CurlFailed || e == Error::StdoutStreamTooLong ? Error::CurlFailed
                                                                          : Error::CurlSpawnFailed);
  }
  if (reply->body.empty()) return fail(Error::EmptyResponse);
  return parse_router_reply(reply->body);
}

// Whether one of `words` stands in `text`, ASCII letters compared without case.
bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [text](std::string_view w) { return contains_folded(text, w); });
}

// The argument a progress line shows for a call: the command of bash, the pattern of a search,
// the path of anything else; none when the arguments are not a JSON object.
std::optional<std::string> progress_argument(const AgentToolCall& call) {
  auto args = json_parse(call.arguments);
  if (!args || !args->is_object()) return std::nullopt;
  const std::string_view key = call.name == "bash"                          ? "cmd"
                               : call.name == "grep" || call.name == "glob" ? "pattern"
                                                                            : "path";
  std::string value = string_member(*args, key);
  // The limit counts bytes, not characters: a command of 80 bytes is shown whole, one of 81 is cut
  // and gets the ellipsis.
  if (value.size() > kProgressArgShown) {
    value = std::string(utf8_prefix(value, kProgressArgShown)) + "…";
  }
  return value;
}

void print_progress(uint32_t iteration, const AgentToolCall& call) {
  const auto arg = progress_argument(call);
  // Name and argument both come from the model, so they pass through sanitize_outside_line before
  // reaching the terminal.
  eprint("  [{}] {}({})\n", iteration, sanitize_outside_line(call.name),
         arg ? sanitize_outside_line(*arg) : std::string("?"));
}

// Where a tool call runs: the meta-tool names a remote tool, a listed remote tool runs on its
// server (before a local tool of the same name), anything else is local.
ToolResult dispatch_tool(const Settings& settings, const AgentToolCall& call, std::string_view key,
                         const std::vector<McpTool>& remote, const LocalToolContext& local) {
  if (call.name == "velmor") {
    // Parsed with the ordered type so that the members of args keep the model's order when they
    // are written out again below.
    auto args = json_parse_ordered(call.arguments);
    const OrderedJson* tool = nullptr;
    if (args && args->is_object()) {
      auto it = args->find("tool");
      if (it != args->end() && it->is_string()) tool = &*it;
    }
    // Unparsable arguments and a missing tool name end up here. The text goes back to the model as
    // a failed result, so it can correct the call in its next turn.
    if (tool == nullptr) return {R"(velmor: need {"tool":"<name>","args":{…}})", false};
    const std::string name = tool->get<std::string>();
    std::string arguments = "{}";
    if (auto a = args->find("args"); a != args->end()) {
      // The model may send args as an object or as JSON already packed in a string: {"q":1} is
      // serialized, "{\"q\":1}" is passed on as its contents. Any other type leaves "{}".
      if (a->is_object()) arguments = json_stringify_value(*a);
      if (a->is_string()) arguments = a->get<std::string>();
    }
    print_tool_note(name);
    // A name that no listed server claims is still tried, on the default server. The key is then
    // looked up for the server chosen here, not simply taken from the router call.
    const std::string server =
        mcp_server_url(settings, remote, name).value_or(default_mcp_server_url(settings));
    return mcp_call_tool(settings, mcp_key_for(settings, server, key), server, name, arguments);
  }
  if (auto server = mcp_server_url(settings, remote, call.name)) {
    return mcp_call_tool(settings, mcp_key_for(settings, *server, key), *server, call.name,
                         call.arguments);
  }
  return agent_exec_tool(call.name, call.arguments, local);
}

// Clamped at zero, because the clock is Unix time and may be set back during a run; a negative
// difference would otherwise reach the deadline check.
int64_t elapsed_seconds(const Seams& seams, int64_t start) {
  return std::max<int64_t>(0, seams.now_unix_seconds() - start);
}

// One iteration's request with its retries, waiting on the sleeper of `seams`. Ends the run (an
// error) when the router refuses it for good.
Result<RouterReply> request_with_retries(const Settings& settings, const Seams& seams,
                                         std::string_view url, std::string_view key,
                                         std::string_view model, AgentConversation& conversation,
                                         const AgentTools& tools, const AgentRunConfig& config,
                                         uint64_t peak_prompt) {
  // One counter for all three kinds of retry. An overflow retry uses up a slot without waiting, so
  // a rate limit that follows it starts at the second entry of kAgentRetryWaitMs.
  uint32_t retries = 0;
  while (true) {
    auto reply =
        router_call(settings, url, key, agent_request_body(model, conversation, tools.tools_json));
    if (reply) return reply;
    if (reply.error() != Error::ApiError) {
      eprint("\nvmr agent: the Velmor AI Router call failed: {}\n", error_name(reply.error()));
      return reply;
    }
    // A view into the shared string, valid until the next router_call rewrites it; each pass takes
    // a new one.
    const std::string_view text = g_last_router_error;
    if (contains_any(text, kOverflowWords)) {
      // Trims to a quarter of the normal budget: with a budget of 80000 the target is 20000.
      // agent_loop has already trimmed to the full budget, so the same target would leave nothing
      // more to elide.
      const size_t elided = agent_trim_context(conversation, config.tool_result_budget / 4);
      eprint(
          "\n⚠ context overflow reported by the router — elided {} tool result(s), retrying.\n"
          "  (the window is not published, so it can only be detected; peak accepted prompt was "
          "{} tokens)\n",
          elided, peak_prompt);
      // With nothing elided the same request would go out again, so this does not retry. Control
      // falls through instead, since the message may also match the rate-limit or upstream phrases
      // below.
      if (elided != 0 && retries < kAgentMaxRetries) {
        ++retries;
        continue;
      }
    }
    if (retries < kAgentMaxRetries && contains_any(text, kRateLimitWords)) {
      // The bound must be tested before this line, as retries indexes the wait table. The
      // increment comes first for the message, so the first wait is reported as 1 of
      // kAgentMaxRetries.
      const uint64_t wait = kAgentRetryWaitMs[retries++];
      eprint(
          "\n⏳ rate limited by the router — waiting {}s then retrying ({}/{}).\n"
          "  If this is the hourly cap rather than the per-minute one, the retry will\n"
          "  fail too and the run will stop with the router's own message.\n",
          wait / 1000, retries, kAgentMaxRetries);
      seams.sleep_ms(wait);
      continue;
    }
    if (retries < kAgentMaxRetries && contains_folded(text, kUpstreamWords)) {
      const uint64_t wait = kAgentRetryWaitMs[retries++];
      eprint(
          "\n⚠ upstream inference error reported by the router — waiting {}s then retrying "
          "({}/{}).\n",
          wait / 1000, retries, kAgentMaxRetries);
      seams.sleep_ms(wait);
      continue;
    }
    eprint("\nvmr agent: the Velmor AI Router call failed: {}\n",
           g_last_router_error.empty() ? std::string(error_name(Error::ApiError))
                                       : sanitize_outside_line(g_last_router_error));
    return fail(Error::ApiError);
  }
}

}  // namespace

std::string last_router_error() { return g_last_router_error; }

// Converts a JSON number to an unsigned count without wrapping: negatives and non-numbers give 0,
// fractions are cut (2.9 gives 2) and too large values saturate.
uint64_t json_number_to_u64(const Json& value) {
  // Tested first because is_number_integer also holds for unsigned values, and reading one above
  // the int64_t maximum as signed would turn it negative.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    return v > 0 ? static_cast<uint64_t>(v) : 0;
  }
  if (value.is_number_float()) {
    const double v = std::trunc(value.get<double>());
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(v > 0.0)) return 0;
    // 2^64, exact in a double.
    if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
  }
  return 0;
}

void print_tool_note(std::string_view text) { eprint("      ↳ {}\n", sanitize_outside_line(text)); }

// Runs one task to its end. Failing to set up or to get a reply is an error; running out of time
// or iterations, or getting a reply without a message, is a normal result whose converged flag is
// not set. Callers therefore have to check converged as well as the error.
Result<AgentRunResult> agent_loop(const Context& ctx, std::string_view router_url,
                                  std::string_view key, std::string_view task,
                                  std::string_view model, const AgentRunConfig& config) {
  const Settings& settings = ctx.settings();
  auto local = local_tool_context(settings);
  if (!local) return fail(local.error());
  // A run outside a task (a registry run) is a task of its own.
  std::optional<SecretTask> own_task;
  if (!current_task_secrets()) {
    own_task.emplace(local->secrets, local->workdir);
    if (own_task->refused()) return fail(Error::AccessDenied);
  }
  const std::optional<std::string_view> extra =
      config.extra_mcp_url ? std::optional<std::string_view>(*config.extra_mcp_url) : std::nullopt;
  const AgentTools tools =
      assemble_agent_tools(settings, key, config.mcp_on, config.full_schemas, extra, config.label);

  AgentConversation conversation;
  agent_messages_append(conversation, AgentRole::System, kAgentSystemPrompt);
  // Goes in ahead of the task, so the task is the last message the model reads before its first
  // turn.
  if (config.extra_user_text) agent_messages_append_user(conversation, *config.extra_user_text);
  agent_messages_append_user(conversation, task);

  const int64_t start = ctx.now_unix_seconds();
  AgentRunResult result;
  uint64_t peak_prompt = 0;
  uint32_t index = 0;
  while (index < config.max_iterations) {
    // Checked only between iterations: a request, a retry wait or a tool that is under way is not
    // interrupted, so a run can go past its deadline. A value of 0 means no deadline.
    if (config.deadline_s != 0 && elapsed_seconds(ctx.seams(), start) >= config.deadline_s) {
      eprint(
          "\n⚠ agent hit its {}s deadline after {} iteration(s), {} tool call(s). Stopping.\n"
          "  Raise it with VMR_AGENT_TIMEOUT_SECS if the task genuinely needs longer.\n",
          config.deadline_s, index, result.tool_calls);
      result.iterations = index;
      return result;
    }
    // Done before each request, since the tool results of the previous iteration may have pushed
    // the conversation over the budget.
    if (const size_t elided = agent_trim_context(conversation, config.tool_result_budget)) {
      eprint("  … elided {} old tool result(s) to stay within the context window\n", elided);
    }
    auto reply = request_with_retries(settings, ctx.seams(), router_url, key, model, conversation,
                                      tools, config, peak_prompt);
    if (!reply) return fail(reply.error());
    // Sums over all requests. The conversation is sent again each time, so prompts of 1000 and
    // 1500 tokens count as 2500, while peak_prompt holds 1500.
    result.prompt_tokens += reply->prompt_tokens;
    result.completion_tokens += reply->completion_tokens;
    peak_prompt = std::max(peak_prompt, reply->prompt_tokens);
    if (!reply->reasoning.empty()) {
      eprint("  [{}] ({})\n", index + 1,
             sanitize_outside_line(utf8_prefix(reply->reasoning, kReasoningShown)));
    }
    if (!reply->has_message) {
      // Nothing came back to act on: the run ends, and it did not get the task done.
      result.iterations = index + 1;
      return result;
    }
    // A reply without tool calls is the final answer, even when it was cut off. This is the only
    // place that sets converged, and index + 1 counts the current iteration, as index has not been
    // raised yet.
    if (reply->tool_calls.empty()) {
      if (reply->finish == Finish::Length) {
        stderr_write(
            "\n⚠ the model hit its output cap mid-answer — the result below is TRUNCATED\n");
      }
      result.answer = std::move(reply->content);
      result.iterations = index + 1;
      result.converged = true;
      return result;
    }

    AgentMessage assistant;
    assistant.role = AgentRole::Assistant;
    if (!reply->content.empty()) assistant.content = std::move(reply->content);
    if (!reply->reasoning.empty()) assistant.reasoning = std::move(reply->reasoning);
    assistant.tool_calls = std::move(reply->tool_calls);
    // The assistant message has to precede its tool results, because the chat-completions format
    // ties each result to a call made earlier in the conversation.
    conversation.push_back(std::move(assistant));
    ++index;
    // Kept as an index, not a reference, because the push_back calls below may move the messages.
    const size_t calls_at = conversation.size() - 1;
    const size_t call_count = conversation[calls_at].tool_calls.size();
    result.tool_calls += static_cast<uint32_t>(call_count);
    for (size_t i = 0; i < call_count; ++i) {
      // The conversation grows below, so the call is copied out of it first.
      const AgentToolCall call = conversation[calls_at].tool_calls[i];
      if (config.progress) print_progress(index, call);
      ToolResult outcome;
      // Each call needs a tool message with its id before the next request, so running out of
      // memory in a tool is turned into a failed result instead of ending the run.
      try {
        outcome = dispatch_tool(settings, call, key, tools.remote, *local);
      } catch (const std::bad_alloc&) {
        outcome = {"out of memory", false};
      }
      // Only the first line is printed; the model receives the full text, whether the tool
      // succeeded or not.
      if (!outcome.ok) print_tool_note(first_line(outcome.text));
      AgentMessage message;
      message.role = AgentRole::Tool;
      message.content = std::move(outcome.text);
      message.tool_call_id = call.id;
      conversation.push_back(std::move(message));
    }
  }
  // Reached when every allowed iteration ended in tool calls, or at once when max_iterations is 0.
  eprint(
      "\n⚠ agent did not converge in {} iterations ({} tool calls). Stopping.\n"
      "  peak accepted prompt: {} tokens\n",
      config.max_iterations, result.tool_calls, peak_prompt);
  result.iterations = config.max_iterations;
  return result;
}

// Builds the configuration, runs the loop and reports on it. Returns 0 only for a converged run;
// errors, deadlines and exhausted iterations all give 1.
uint8_t agent_run(const Context& ctx, std::string_view key, std::string_view task,
                  std::optional<std::string_view> model, bool mcp_on, bool full_schemas,
                  bool transcript, std::optional<std::string_view> extra_mcp_url,
                  std::string_view label) {
  const std::string_view chosen = model.value_or(kAgentDefaultModel);
  const std::string router = ctx.settings().service_address(kServiceChatCompletionsPath);
  eprint("vmr agent (native harness, {})\n", sanitize_outside_text(chosen));
  AgentRunConfig config;
  config.mcp_on = mcp_on;
  config.full_schemas = full_schemas;
  config.transcript = transcript;
  if (extra_mcp_url) config.extra_mcp_url = std::string(*extra_mcp_url);
  config.label = std::string(label);
  auto run = agent_loop(ctx, router, key, task, chosen, config);
  if (!run) {
    // The router's own message says more than the bare error name, but it belongs to this failure
    // only when the error is ApiError; for others the stored text could stem from an earlier
    // request.
    const std::string why = run.error() == Error::ApiError && !g_last_router_error.empty()
                                ? sanitize_outside_line(g_last_router_error)
                                : std::string(error_name(run.error()));
    eprint("vmr agent: native harness failed: {}\n", why);
    return 1;
  }
  // An answer may be empty even in a converged run, in which case only the summary line is
  // printed.
  if (!run->answer.empty()) eprint("\n{}\n", sanitize_outside_text(run->answer));
  eprint("\n[{} iteration(s), {} tool call(s), {} prompt + {} completion tokens]\n",
         run->iterations, run->tool_calls, run->prompt_tokens, run->completion_tokens);
  return run->converged ? 0 : 1;
}

// Same run with no extra MCP server and the fixed label "agent".
uint8_t agent_run_default(const Context& ctx, std::string_view key, std::string_view task,
                          std::optional<std::string_view> model, bool mcp_on, bool full_schemas,
                          bool transcript) {
  return agent_run(ctx, key, task, model, mcp_on, full_schemas, transcript, std::nullopt, "agent");
}

}  // namespace vmr::agent
