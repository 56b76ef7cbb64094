/*
 * Answers one question without a screen: it builds a fresh application state from the
 * configuration, loads the pools into it, lets the advisor write its answer into the state's chat
 * log, and then prints a copy of that log. Formatting goes message by message, and assistant text
 * line by line. The exit result is decided after printing, so whatever was said is shown even when
 * the command fails.
 */
#include "tui/app/one_shot.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>

#include "agents/agent/api_key.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/markdown.hpp"
#include "core/output.hpp"
#include "core/rpc.hpp"
#include "core/sanitize.hpp"
#include "core/strings.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/chat_input.hpp"
#include "tui/advisor/llm_chat.hpp"
#include "tui/advisor/memories.hpp"
#include "tui/app/initial_load.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

// A line of only dashes and spaces, at least three dashes.
bool is_rule(std::string_view line) {
  // "- - -" passes with three dashes, "--" does not; an empty line fails on the count.
  return line.find_first_not_of("- ") == std::string_view::npos &&
         std::ranges::count(line, '-') >= 3;
}

std::string rendered(std::string_view prefix, std::string_view markdown, std::string_view suffix) {
  MarkdownLine buffer;
  const size_t n = compose_markdown_line(buffer, prefix, markdown, suffix);
  return std::string(buffer.data(), n);
}

}  // namespace

std::string format_one_shot_line(std::string_view line) {
  // Trimming also removes indentation, so a nested item prints at the same depth as a top-level
  // one.
  line = trim(line, " \t\r");
  if (line.empty()) return {};
  // Tested before the "- " item below, which would otherwise print "- - -" as a bullet.
  if (is_rule(line)) {
    std::string rule = "\x1b[2m";
    for (int i = 0; i < 32; ++i) rule += "\u2500";
    return rule + "\x1b[0m";
  }
  // Each heading prefix includes its blank, so "### Fees" matches only here and "#fees" falls
  // through to plain text.
  if (line.starts_with("### ")) return rendered("\x1b[1m", line.substr(4), "\x1b[22m");
  if (line.starts_with("## ")) return rendered("\x1b[1m", line.substr(3), "\x1b[22m");
  if (line.starts_with("# ")) return rendered("\x1b[1;36m", line.substr(2), "\x1b[0m");
  if (line.starts_with("- ")) return rendered("  \u2022 ", line.substr(2), "");
  // Whatever follows the backticks, such as a language name, is dropped.
  if (line.starts_with("```")) return "\x1b[2m```\x1b[0m";
  return rendered("", line, "");
}

std::string format_one_shot_answer(std::span<const ChatMessage> log) {
  std::string out;
  for (const ChatMessage& m : log) {
    switch (static_cast<ChatRole>(m.role)) {
      case ChatRole::ToolCall:
        out += fmt::format("  [{}]...\n", sanitize_outside_line(m.view()));
        break;
      case ChatRole::ToolResult:
        out += sanitize_outside_text(m.view());
        out += '\n';
        break;
      case ChatRole::Error:
        out += fmt::format("Error: {}\n", sanitize_outside_line(m.view()));
        break;
      case ChatRole::Assistant: {
        // Only the first piece of an answer gets the blank line before it; continuations follow on
        // directly.
        if (m.continuation == 0) out += '\n';
        std::string_view text = m.view();
        // "a\nb" gives two lines. The last piece has no line feed and ends the loop after it is
        // printed, so an empty message still gives one blank line.
        while (true) {
          const size_t nl = text.find('\n');
          out += format_one_shot_line(text.substr(0, nl));
          out += '\n';
          if (nl == std::string_view::npos) break;
          text.remove_prefix(nl + 1);
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

CommandResult run_one_shot_advisor(const Context& ctx, std::string_view question) {
  question = utf8_prefix(question, kOneShotQuestionMax);
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  // An unrecognised network name falls back to Devnet, while the RPC URL below still comes from
  // the configuration.
  const Network network = tui_parse_network(config->network).value_or(Network::Devnet);
  std::unique_ptr<AppState> state = tui_new_state(network);
  state->seams = ctx.seams();
  state->settings = std::make_shared<const Settings>(ctx.settings());
  state->program_id = config->program_id;
  // The URL the configuration resolved (the flags, the environment, else the network's default)
  // is the one asked.
  state->rpc_url = config->rpc_url;

  eprint("Loading pools from {}...\n", tui_network_name(network));
  tui_load_initial_data(*state, ctx.rpc_client(*config), config->program_id);
  size_t pools = 0;
  bool reached = false;
  {
    // Both values are copied out under the lock, so the code after this block can use them without
    // it.
    StateLock held(*state);
    pools = state->pool_map.entries.size();
    reached = state->reachable;
  }
  eprint("Loaded {} pools.\n\n", pools);

  std::optional<std::string> key = agent::load_api_key(ctx.settings());
  // An empty key counts as no key, which also affects the error chosen at the end.
  if (key && key->empty()) key.reset();
  const std::string model = advisor_model_name(ctx.settings(), kOneShotModel);
  // The context refers to `state` and views the key's characters, so both must stay alive and
  // unchanged until the question has been handled.
  auto context = std::make_unique<AdvisorContext>(
      AdvisorContext{.state = *state,
                     .api_key = key ? std::optional<std::string_view>(*key) : std::nullopt,
                     .model = model,
                     .settings = &ctx.settings()});
  advisor_load_memories(*context);
  advisor_handle_input(*context, question);

  std::array<ChatMessage, kChatMessages> log;
  size_t n = 0;
  {
    StateLock held(*state);
    n = tui_copy_chat_history(held, *state, log);
  }
  const std::span<const ChatMessage> answer = std::span<const ChatMessage>(log).first(n);
  stderr_write(format_one_shot_answer(answer));
  // Wiped after its last use. The optional still holds a value, so the test for a key below keeps
  // working.
  if (key) secure_wipe(key->data(), key->size());
  // An answer without the chain's data, or one the model never gave, is no answer.
  if (!reached) return fail(Error::RpcError);
  const bool failed = std::ranges::any_of(answer, [](const ChatMessage& m) {
    return static_cast<ChatRole>(m.role) == ChatRole::Error;
  });
  // Any error message in the log fails the command: ApiError when a key was set, CommandFailed
  // without one.
  if (failed) return fail(key ? Error::ApiError : Error::CommandFailed);
  return {};
}

}  // namespace vmr::tui
