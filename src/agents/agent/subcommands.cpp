// The `agent` family: a coding task run end to end (key, conversation, check with fix rounds,
// review of the changes), the account words, the transcript words and the agent registry. The
// agent's options may stand before or after its word; the first other word names a row, and any
// word no row takes starts a task.
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "agents/agent/api_key.hpp"
#include "agents/agent/registry.hpp"
#include "agents/agent/router_loop.hpp"
#include "agents/agent/verification.hpp"
#include "agents/agents.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/args.hpp"
#include "core/crypto.hpp"
#include "core/output.hpp"
#include "core/secret_input.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

constexpr std::string_view kAgentUsageHead =
    "vmr agent — run a coding task on the Velmor AI Router\n"
    "\n"
    "  vmr agent \"the task\"\n"
    "  vmr agent -c \"directive\"        refine the last run\n"
    "  vmr agent -m vmr-pro \"task\"     pick a model\n"
    "  vmr agent --no-verify \"task\"    skip the auto-check\n"
    "  vmr agent --no-mcp \"task\"       local tools only (skip the Velmor tools)\n"
    "  vmr agent --mcp-full \"task\"     send all 32 MCP schemas (3x the prompt cost)\n";

constexpr std::string_view kAgentUsageTail =
    "\n"
    "  vmr agent -k <keypair.json> …   sign the signup with this keypair\n"
    "\n"
    "Runs natively: no npm, no external harness. With no key it creates one against a local\n"
    "Ed25519 identity (~/.config/velmor/identity.json) via a POST to the service's /v1/api-keys;\n"
    "new wallets get 1000 free credits.\n";

constexpr std::string_view kNoTranscripts =
    "vmr agent: no transcripts yet (~/.local/share/vmr/agent/).\n";

// Options of a task run; every other word, unknown options included, is a task word.
constexpr std::array kAgentTaskOptions = {
    OptionSpec{"--help", OptionKind::Stop, "-h"},
    OptionSpec{"--continue", OptionKind::Flag, "-c"},
    OptionSpec{"--no-verify", OptionKind::Flag},
    OptionSpec{"--no-mcp", OptionKind::Flag},
    OptionSpec{"--mcp-full", OptionKind::Flag},
    OptionSpec{"--no-transcript", OptionKind::Flag},
    OptionSpec{"--transcript", OptionKind::Flag},
    OptionSpec{"--model", OptionKind::Value, "-m"},
    OptionSpec{"--keypair", OptionKind::Value, "-k"},
};

// The usage text (1,158 bytes with the default key prefix).
std::string agent_usage_text(const Settings& settings);

void print_agent_usage(const Settings& settings) { stderr_write(agent_usage_text(settings)); }

CommandResult agent_registry(const Context& ctx, Args words) {
  return agent::run_registry_command(ctx, words);
}

CommandResult agent_transcript(const Context&, Args) {
  stderr_write(kNoTranscripts);
  return {};
}

CommandResult agent_whoami(const Context&, Args) { return {}; }

// The words of a scan that are not options, without a value option that stands last (ignored,
// not a word).
std::vector<std::string_view> plain_words(const ScannedOptions& scanned) {
  std::vector<std::string_view> words;
  for (std::string_view word : scanned.positional()) {
    if (word == "--model" || word == "-m" || word == "--keypair" || word == "-k") continue;
    words.push_back(word);
  }
  return words;
}

void print_login_usage(std::string_view prefix) {
  eprint(
      "usage: vmr agent login                       create an account (signs with a local "
      "keypair)\n"
      "       vmr agent login {}<key>       save a key you already have\n"
      "       vmr agent login -                     the same, the key read from standard input\n",
      shown_word(prefix));
}

// Says so when the key just saved took the place of another one.
void note_replaced_key(const std::optional<std::string>& previous, std::string_view key) {
  if (previous && *previous != key) stderr_write("vmr agent: replaced the saved key.\n");
}

// Saves `key`, the spaces around it dropped, when it has the service's prefix (the login usage
// otherwise) and the key file can give it back whole: not longer than it keeps, printable ASCII
// without spaces.
CommandResult save_given_key(std::string_view key, std::string_view prefix) {
  key = trim(key, " ");
  if (!key.starts_with(prefix)) {
    print_login_usage(prefix);
    return fail(Error::InvalidArgument);
  }
  if (key.size() > agent::kApiKeyMax) {
    eprint(
        "vmr agent: the key is longer than {} bytes, so it cannot be a key; nothing was saved.\n",
        agent::kApiKeyMax);
    return fail(Error::InvalidArgument);
  }
  if (std::any_of(key.begin(), key.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    stderr_write("vmr agent: the key holds a control byte; nothing was saved.\n");
    return fail(Error::InvalidArgument);
  }
  if (!agent::is_keepable_api_key(key)) {
    stderr_write(
        "vmr agent: the key holds a space or a character that is not printable ASCII; nothing "
        "was saved.\n");
    return fail(Error::InvalidArgument);
  }
  std::optional<std::string> previous = agent::load_saved_api_key();
  const auto saved = agent::save_api_key(key);
  if (saved) note_replaced_key(previous, key);
  if (previous) secure_wipe(previous->data(), previous->size());
  if (!saved) {
    eprint("vmr agent: could not save key: {}\n", error_name(saved.error()));
    return fail(saved.error());
  }
  return {};
}

// The words around `login`: nothing or "--new" signs up (with -k's key pair), "-" reads a key from
// standard input, a key word saves that key.
CommandResult agent_login(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kAgentTaskOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  const std::string prefix = ctx.settings().value(Setting::ApiKeyPrefix);
  const std::vector<std::string_view> given = plain_words(*scanned);
  if (given.empty() || (given.size() == 1 && given[0] == "--new")) {
    std::optional<std::string> previous = agent::load_saved_api_key();
    auto key = agent::agent_create_account(ctx, scanned->value("--keypair"));
    if (key) {
      // Only when the signup could save its key.
      std::optional<std::string> now = agent::load_saved_api_key();
      if (now && *now == *key) note_replaced_key(previous, *key);
      if (now) secure_wipe(now->data(), now->size());
    }
    if (previous) secure_wipe(previous->data(), previous->size());
    if (!key) return fail(key.error());
    // Saved by the signup; nothing more to do with it here.
    secure_wipe(key->data(), key->size());
    return {};
  }
  if (given.size() > 1) {
    print_login_usage(prefix);
    return fail(Error::InvalidArgument);
  }
  if (given[0] == "-") {
    std::string key = read_secret_line("Velmor key (not shown): ");
    if (key.empty()) {
      stderr_write("vmr agent: no key on standard input; nothing was saved.\n");
      return fail(Error::MissingArgument);
    }
    // Two keys piped in: which one was meant is not for the program to guess. (A line too long
    // to be a key is refused as that, its rest unread.)
    if (key.size() <= agent::kApiKeyMax && rest_of_input_holds_text()) {
      secure_wipe(key.data(), key.size());
      stderr_write(
          "vmr agent: standard input holds more than one line; give one key; nothing was "
          "saved.\n");
      return fail(Error::InvalidArgument);
    }
    const CommandResult saved = save_given_key(key, prefix);
    secure_wipe(key.data(), key.size());
    return saved;
  }
  if (given[0].starts_with(prefix)) {
    warn_secret_on_command_line("a key",
                                "use `vmr agent login -` and type or pipe the key instead.");
  }
  return save_given_key(given[0], prefix);
}

// A task: the options and task words of `args`, the key, the run, the check with its fix rounds
// and the review of the changes.
CommandResult agent_task(const Context& ctx, Args args) {
  const Settings& settings = ctx.settings();
  auto scanned = scan_options(args, 0, kAgentTaskOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  if (scanned->has("--help")) {
    print_agent_usage(settings);
    return {};
  }
  std::string task;
  for (std::string_view word : plain_words(*scanned)) {
    if (!task.empty()) task += ' ';
    task += word;
  }
  if (task.empty()) {
    print_agent_usage(settings);
    return {};
  }
  const bool verify = !scanned->has("--no-verify");
  const bool mcp_on = !scanned->has("--no-mcp");
  const bool full_schemas = scanned->has("--mcp-full");
  const bool transcript =
      scanned->last_of({"--transcript", "--no-transcript"}) != "--no-transcript";
  const std::optional<std::string_view> model = scanned->value("--model");

  if (auto keypair = scanned->value("--keypair")) agent::add_shell_secret_file(*keypair);
  // One record of the secrets for the whole task: the run, its checks and fix rounds, the review.
  std::error_code no_cwd;
  const std::filesystem::path workdir = std::filesystem::canonical(".", no_cwd);
  if (no_cwd) return fail(error_from_errno(no_cwd.value()));
  auto secrets = agent::secrets_for_task(workdir.string());
  if (!secrets) return fail(secrets.error());
  const agent::SecretTask task_secrets(std::move(*secrets), workdir.string());
  if (task_secrets.refused()) return fail(Error::AccessDenied);
  auto key = agent::agent_require_key(ctx, scanned->value("--keypair"));
  // The signup has said why there is no key; the task was not done.
  if (!key) return fail(key.error());

  const uint8_t run =
      agent::agent_run_default(ctx, *key, task, model, mcp_on, full_schemas, transcript);
  bool checked = true;
  if (verify) {
    auto verified =
        agent::verify_with_fix_rounds(ctx, *key, model, mcp_on, full_schemas, transcript);
    if (!verified) return fail(verified.error());
    checked = *verified;
  }
  agent::run_change_review(settings);
  if (!checked || run != 0) return fail(Error::CommandFailed);
  return {};
}

// The rows' usage lines stand between the task forms and the keypair line; the login row's carry
// the service's key prefix, so the table is built when it is used.
struct AgentTable {
  std::string login_usage;
  std::array<Subcommand, 4> rows;
  SubcommandTable table;

  explicit AgentTable(const Settings& settings)
      : login_usage(fmt::format(
            "  vmr agent login                 create an account (no form, no card)\n"
            "  {:<32}save a key you already have\n"
            "  vmr agent login -               the same, the key read from standard "
            "input\n",
            "vmr agent login " + shown_word(settings.value(Setting::ApiKeyPrefix)) + "…")),
        rows{{
            {.words = {"--last", "transcript"},
             .handler = agent_transcript,
             .usage = "  vmr agent --last                read the last run's transcript\n"
                      "  vmr agent --no-transcript …     do not save the exchange\n"},
            {.words = {"login"}, .handler = agent_login, .usage = login_usage},
            {.words = {"whoami"},
             .handler = agent_whoami,
             .usage = "  vmr agent whoami                identity, key and credit balance\n"},
            {.words = {"registry"},
             .handler = agent_registry,
             .usage =
                 "  vmr agent registry …            mirelta AEA registry (see: registry help)\n"},
        }},
        table{"agent", rows, kAgentUsageHead, kAgentUsageTail} {}
  AgentTable(const AgentTable&) = delete;
  AgentTable& operator=(const AgentTable&) = delete;
};

std::string agent_usage_text(const Settings& settings) {
  const AgentTable agent(settings);
  return subcommand_usage_text(agent.table);
}

}  // namespace

// The rows' words do not depend on the settings; a table built once serves them.
std::span<const Subcommand> agent_subcommand_rows() {
  static const AgentTable agent(current_settings());
  return agent.table.rows;
}

CommandResult run_agent_command(const Context& ctx, Args args) {
  // The signer's key file stays out of the coding agent's shell commands.
  if (const auto& config = ctx.config(); config && config->keypair_path) {
    agent::add_shell_secret_file(*config->keypair_path);
  }
  if (args.empty()) {
    print_agent_usage(ctx.settings());
    return {};
  }
  // The first word that is neither one of the agent's options nor an option's value.
  size_t at = 0;
  while (at < args.size()) {
    const OptionSpec* option = nullptr;
    for (const OptionSpec& spec : kAgentTaskOptions) {
      if (spells_option(args[at], spec)) option = &spec;
    }
    if (option == nullptr) break;
    at += option->kind == OptionKind::Value ? 2 : 1;
  }
  const AgentTable agent(ctx.settings());
  const Subcommand* row = at < args.size() ? find_subcommand(agent.table, args[at]) : nullptr;
  if (row == nullptr) return agent_task(ctx, args);
  // The registry reads the words after its own, its help included.
  const bool registry = row->handler == agent_registry;
  auto scanned =
      scan_options(registry ? args.first(at) : args, 0, kAgentTaskOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  if (scanned->has("--help")) {
    print_agent_usage(ctx.settings());
    return {};
  }
  if (registry) return agent_registry(ctx, args.subspan(at + 1));
  // The options stand on either side of the word.
  std::vector<std::string_view> rest(args.begin(), args.begin() + static_cast<ptrdiff_t>(at));
  rest.insert(rest.end(), args.begin() + static_cast<ptrdiff_t>(at) + 1, args.end());
  return row->handler(ctx, rest);
}

}  // namespace vmr
