/*
 * Turns words or typed lines into strategy programs, prints them and simulates them on synthetic
 * pools, or sends a free-form prompt to a service and prints its reply. `strategy_agent` picks the
 * path: `--ai` anywhere goes to the service, other words run once, and no words start a prompt
 * loop. Both local paths share the parser, the intent builder and one fixed input amount, and each
 * simulation starts from a fresh pool state. Only the service path reads the settings.
 */
#include "trading/strategy/agent.hpp"

#include <array>
#include <vector>

#include "core/console.hpp"
#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "trading/strategy/agent_parser.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/printers.hpp"

namespace vmr {
namespace {

// Every agent program runs for this input amount, with no minimum output.
constexpr uint64_t kAgentAmount = 1'000'000'000;

constexpr std::string_view kAgentUsage =
    "Strategy Agent — deterministic command parser\n"
    "\n"
    "Commands:\n"
    "  arb                  Flash arbitrage (2 pools)\n"
    "  2hop                 2-hop swap chain\n"
    "  split                50/50 split across 2 pools\n"
    "  compound             Harvest compound (claim→swap→addLiq→stake)\n"
    "  zapin                Single-token LP entry (zap in)\n"
    "  help                 Show this help\n"
    "\n"
    "Usage:\n"
    "  vmr strategy agent arb          # one-shot\n"
    "  vmr strategy agent              # interactive REPL\n";

// One-shot mode builds a program from the first word alone when the text parses to nothing.
struct FirstWordProgram {
  // Compared whole and case-sensitively with the first argument, so `arb` matches but `arbs` does
  // not.
  std::string_view word;
  StrategyBuilder builder;
};
constexpr FirstWordProgram kFirstWordPrograms[] = {
    {"arb", build_intent_arb},           {"flash-arb", build_intent_arb},
    {"2hop", build_intent_two_hop},      {"split", build_intent_split},
    {"compound", build_preset_compound}, {"zapin", build_intent_zapin},
};

constexpr std::string_view kAiWord = "--ai";

// Builders receive a program whose input amount is already set; the pool state is reset with the
// same constant, so the two must change together.
StrategyProgram agent_program() {
  StrategyProgram program;
  program.total_in = kAgentAmount;
  return program;
}

// The program against the synthetic pools, and its result.
void simulate_on_synthetic_pools(const StrategyProgram& program) {
  // The reset has to come before the simulation, which runs on this state; a new one per call
  // keeps one line's trades out of the next.
  VmState state;
  reset_synthetic_pool_state(state, kAgentAmount);
  print_newline();
  print_sim_result(strategy_simulate(state, program), 0);
}

// Needs at least one word, because the fallback reads `words[0]`; `strategy_agent` ensures that.
// Help and unmatched text both print the usage and return success, not an error.
CommandResult one_shot(Args words) {
  const StrategyIntent parsed = strategy_agent_parse(agent_text(words));
  StrategyProgram program = agent_program();
  if (parsed.kind == IntentKind::help) {
    print_strategy_agent_usage();
    return {};
  }
  if (parsed.kind == IntentKind::unknown) {
    // Null marks "no row matched". For `2hop foo`, if the parser finds no intent, the first word
    // still selects `build_intent_two_hop` and `foo` is ignored.
    StrategyBuilder builder = nullptr;
    for (const FirstWordProgram& row : kFirstWordPrograms) {
      if (row.word == words[0]) builder = row.builder;
    }
    if (builder == nullptr) {
      print_strategy_agent_usage();
      return {};
    }
    builder(program);
    strategy_print_trace(program);
  } else {
    // The program must be built before the trace and the hex dump, which covers just the first
    // `len` bytes of `code`.
    build_intent_program(parsed.kind, program);
    print_parsed_intent(intent_name(parsed.kind));
    strategy_print_trace(program);
    print_hex_label();
    for (uint64_t i = 0; i < program.len; ++i) print_hex_byte(program.code[i]);
    print_text("\n\n");
  }
  simulate_on_synthetic_pools(program);
  return {};
}

// Handles one line of the interactive loop. Nothing is returned, so an unrecognised line prints
// hints and the session goes on.
void answer_line(std::string_view line) {
  const StrategyIntent parsed = strategy_agent_parse(line);
  if (parsed.kind == IntentKind::unknown) {
    if (!parsed.message.empty()) print_line(parsed.message);
    print_text(
        "Try: swap, arb, split, compound, adaptive, guarded, smart\n"
        "Or natural language: \"swap SOL safely with price protection\"\n");
    return;
  }
  if (parsed.kind == IntentKind::help) {
    print_strategy_agent_usage();
    return;
  }
  print_parsed_intent(intent_name(parsed.kind));
  StrategyProgram program = agent_program();
  build_intent_program(parsed.kind, program);
  strategy_print_trace(program);
  simulate_on_synthetic_pools(program);
  print_newline();
}

CommandResult interactive() {
  print_text("Strategy Agent (type 'help' for commands, Ctrl-D to exit)\n\n");
  std::array<char, kAgentTextMax> buffer;
  for (;;) {
    print_text("> ");
    // Set anew on each pass so that an earlier ending cannot be mistaken for this read's. A read
    // that yields no line but is neither end of input nor an error just prompts again.
    LineEnd ended = LineEnd::Newline;
    const auto line = read_stdin_line(buffer, &ended);
    if (line) {
      answer_line(*line);
      continue;
    }
    if (ended == LineEnd::EndOfInput) return {};
    // An input that fails once fails again: prompting anew would spin.
    if (ended == LineEnd::ReadError) return fail(Error::ReadError);
  }
}

// Drops every `--ai`, wherever it stands, and joins the rest: `swap --ai SOL` sends `swap SOL`.
CommandResult natural_language(const Settings& settings, Args words) {
  std::vector<std::string_view> prompt_words;
  for (std::string_view word : words) {
    if (word != kAiWord) prompt_words.push_back(word);
  }
  const std::string prompt = agent_text(prompt_words);
  // The words as typed, on one line and with nothing the terminal would obey.
  eprint("Sending to Tarsk AI: \"{}\"\n\n", escape_control_bytes(prompt));

  std::string body = "{\"prompt\":\"";
  json_write_escaped(body, prompt);
  body += "\"}";
  // Measured after escaping, so a prompt full of quotes, each taking two bytes in JSON, reaches
  // the limit sooner than plain text of equal length.
  if (body.size() > kAgentAiBodyMax) {
    print_text("Prompt too long.\n");
    return fail(Error::InvalidArgument);
  }

  const std::string url = settings.service_address(kServiceStrategyNlPath);
  std::string curl_said;
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = url;
  request.headers = {"Content-Type: application/json"};
  // `body` is moved from here, so its size check has to stay above; `url` is copied instead
  // because the error message below still needs it.
  request.body = std::move(body);
  request.total_timeout_ms = settings.ms(Setting::StrategyAiTimeoutMs);
  request.max_reply = kAgentAiReplyMax;
  auto reply = curl_request(request, &curl_said);
  if (!reply) {
    // Refused, unreachable or timed out is a network failure; the rest means curl could not run.
    if (reply.error() == Error::CurlFailed) {
      eprint(
          "Error: no answer from the service at {} ({}). Check VELMOR_SERVICE_URL and the "
          "network connection.\n",
          redact_url(url), curl_said.empty() ? "curl failed" : sanitize_outside_line(curl_said));
      return fail(Error::CurlFailed);
    }
    print_text("Failed to call API. Install curl.\n");
    return fail(Error::CommandFailed);
  }
  // Whatever the service answered, an error page included, is shown as text.
  print_line(sanitize_outside_text(reply->body));
  return {};
}

}  // namespace

// Joins words with single spaces and cuts the result at `kAgentTextMax` bytes. The space is added
// only while there is room, so the size never passes the limit and the subtraction cannot wrap.
// With a limit of 8, `swap` and `SOLANA` would give `swap SOL`; later words would then add
// nothing.
std::string agent_text(Args words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && text.size() < kAgentTextMax) text += ' ';
    text += words[i].substr(0, kAgentTextMax - text.size());
  }
  return text;
}

CommandResult strategy_agent(const Context& ctx, Args words) {
  // Searched before the one-shot path, so `arb --ai` goes to the service and never reaches the
  // local parser.
  for (std::string_view word : words) {
    if (word == kAiWord) return natural_language(ctx.settings(), words);
  }
  if (!words.empty()) return one_shot(words);
  return interactive();
}

void print_strategy_agent_usage() { print_text(kAgentUsage); }

void print_parsed_intent(std::string_view name) { eprint("Parsed: {}\n\n", name); }

void print_hex_label() { print_text("\nHex: "); }

// Two digits with a leading zero keep bytes aligned in the unseparated dump: 10 prints as `0a`.
void print_hex_byte(uint8_t byte) { eprint("{:02x}", byte); }

}  // namespace vmr
