// `vmr config`: shows the settings a command would run with and tells how to change them.
// `network` and `set rpc_url` save to the config file (core/config_file.hpp); the other keys are
// the environment's, and are answered with the `export` line to use.
#include "core/config.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/args.hpp"
#include "core/commands/commands.hpp"
#include "core/config_file.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/shell_word.hpp"
#include "core/suggest.hpp"

namespace vmr {
namespace {

constexpr std::string_view kConfigFileText = "~/.config/velmor/config.ini";

constexpr std::string_view kConfigUsage =
    "USAGE:\n"
    "    vmr config <subcommand> [options]\n"
    "\n"
    "SUBCOMMANDS:\n"
    "    show                   Show current configuration and config file path\n"
    "    network <net>          Set network (saved to ~/.config/velmor/config.ini)\n"
    "    set <key> <value>      Set a configuration value\n"
    "\n"
    "PERSISTENT KEYS (saved to config file):\n"
    "    network                mainnet | devnet | testnet | localhost\n"
    "    rpc_url                Custom RPC endpoint URL\n"
    "\n"
    "ENV-ONLY KEYS (higher priority; set per-session):\n"
    "    keypair                Path to keypair file\n"
    "    deprecation_enabled    Enable/disable deprecation warnings (true/false)\n"
    "    deprecation_tvl_threshold     Minimum TVL threshold (lamports)\n"
    "    deprecation_volume_threshold  Minimum volume threshold (lamports)\n"
    "    deprecation_liquidity_threshold  Minimum LP token threshold\n"
    "\n"
    "EXAMPLES:\n"
    "    vmr config show\n"
    "    vmr config network mainnet\n"
    "    vmr config network devnet\n"
    "    vmr config set rpc_url https://my-rpc.example.com\n"
    "\n";

// The environment-only keys of `config set` whose answer is a heading and an export line.
struct DeprecationKey {
  std::string_view key;
  std::string_view heading;
  Setting setting;  // its variable's row
};
constexpr std::array<DeprecationKey, 4> kDeprecationKeys = {{
    {"deprecation_enabled", "To enable/disable deprecation warnings:", Setting::DeprecationEnabled},
    {"deprecation_tvl_threshold",
     "To set deprecation TVL threshold (in lamports):", Setting::DeprecationTvlThreshold},
    {"deprecation_volume_threshold",
     "To set deprecation volume threshold (in lamports):", Setting::DeprecationVolumeThreshold},
    {"deprecation_liquidity_threshold", "To set deprecation liquidity threshold (in LP tokens):",
     Setting::DeprecationLiquidityThreshold},
}};

void print_config_usage() { stderr_write(kConfigUsage); }

// The keys `config set` takes.
bool is_config_key(std::string_view key) {
  if (key == "network" || key == "rpc_url" || key == "url" || key == "keypair") return true;
  return std::ranges::any_of(kDeprecationKeys,
                             [&](const DeprecationKey& d) { return d.key == key; });
}

void print_unknown_config_key(std::string_view key) {
  eprint(
      "Unknown configuration key: {}\n"
      "Persistent keys: network, rpc_url\n"
      "Env-only keys: keypair, deprecation_enabled, deprecation_tvl_threshold, "
      "deprecation_volume_threshold, deprecation_liquidity_threshold\n",
      shown_word(key));
}

void print_config_save_failed(Error e) {
  eprint("Warning: could not save config ({}). Set manually:\n", error_name(e));
}

// Lamports as SOL with exactly two decimals, rounded half up in exact integer arithmetic so that
// no value near the top of u64 loses its last digits to floating point.
std::string lamports_as_sol_2dp(uint64_t lamports) {
  constexpr uint64_t kLamportsPerCent = 10'000'000;  // a hundredth of a SOL
  const uint64_t cents =
      lamports / kLamportsPerCent + (lamports % kLamportsPerCent >= kLamportsPerCent / 2 ? 1 : 0);
  return fmt::format("{}.{:02}", cents / 100, cents % 100);
}

// The endpoint settings and the network time-outs, each with where its value comes from.
// Addresses are shown redacted: an endpoint may carry a key.
void print_endpoint_settings(const Settings& settings) {
  auto source = [](const SettingInfo& s) {
    return s.env_var.empty() ? std::string_view("fixed") : s.env_var;
  };
  stderr_write("\nEndpoints (environment variable, else built-in default):\n");
  for (const SettingInfo& s : all_settings()) {
    if (s.kind != SettingKind::Url) continue;
    eprint("  {:<20} {}  ({})\n", s.name, redact_url(settings.value(s.setting)), source(s));
  }
  stderr_write("\nTime-outs (environment variable, else built-in default):\n");
  for (const SettingInfo& s : all_settings()) {
    if (s.kind != SettingKind::Milliseconds) continue;
    eprint("  {:<20} {} ms  ({})\n", s.name, settings.ms(s.setting), source(s));
  }
}

CommandResult config_show(const Context& ctx) {
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const Config& c = *config;
  stderr_write("=== CONFIGURATION ===\n");
  eprint("Config file:  {}\n", kConfigFileText);
  eprint("Network:      {}\n", shown_word(c.network));
  eprint("RPC URL:      {}\n", redact_url(c.rpc_url));
  if (c.keypair_path) {
    eprint("Keypair:      {}\n", shown_word(*c.keypair_path));
  } else {
    stderr_write("Keypair:      (not set — uses VELMOR_KEYPAIR or wallet store)\n");
  }
  stderr_write("\nDeprecation Warnings:\n");
  eprint("  Enabled:     {}\n", c.deprecation_enabled ? "true" : "false");
  eprint("  TVL Threshold: {} lamports ({} SOL)\n", c.deprecation_tvl_threshold,
         lamports_as_sol_2dp(c.deprecation_tvl_threshold));
  eprint("  Volume Threshold: {} lamports ({} SOL)\n", c.deprecation_volume_threshold,
         lamports_as_sol_2dp(c.deprecation_volume_threshold));
  eprint("  Liquidity Threshold: {} LP tokens\n", c.deprecation_liquidity_threshold);
  eprint("\nSettings (edit {} or use 'vmr config network/set'):\n", kConfigFileText);
  stderr_write("  network = mainnet | devnet | testnet | localhost\n");
  stderr_write("  rpc_url = https://...\n");
  stderr_write("\nEnvironment overrides (higher priority than config file):\n");
  stderr_write("  VELMOR_NETWORK   VELMOR_RPC_URL   VELMOR_KEYPAIR\n");
  stderr_write("  VELMOR_DEPRECATION_ENABLED   VELMOR_DEPRECATION_TVL_THRESHOLD\n");
  print_endpoint_settings(ctx.settings());
  stderr_write("\nAI Chat:\n");
  stderr_write("  VELMOR_KEY           - Enable LLM chat (Velmor AI Router)\n");
  stderr_write("  VELMOR_MODEL         - Override model: vmr-fast | vmr-pro | vmr-code\n");
  return {};
}

// Saves `key` in the config file (an empty value removes it) and says so. A save that fails is
// reported with the export line that sets the same for the session, and its error is the result.
// An endpoint may carry a key: it is shown redacted, here as everywhere; the export line holds the
// value quoted for the shell when nothing of it is hidden.
CommandResult save_setting(std::string_view key, std::string_view value, std::string_view env_var) {
  const std::string shown = key == kConfigKeyRpcUrl ? redact_url(value) : shown_word(value);
  auto path = save_config_value(key, value);
  if (!path) {
    print_config_save_failed(path.error());
    eprint("  export {}={}\n", env_var, shown == value ? shell_quoted(value) : shown);
    return fail(path.error());
  }
  if (value.empty()) {
    eprint("{} removed from {}\n", key, kConfigFileText);
  } else {
    eprint("{} = {} saved to {}\n", key, shown, sanitize_outside_text(*path));
  }
  return {};
}

CommandResult config_set_network(std::string_view name) {
  const bool known =
      std::find(kNetworkNames.begin(), kNetworkNames.end(), name) != kNetworkNames.end();
  if (!known && !name.empty()) {
    eprint("Error: Unknown network '{}'\n", shown_word(name));
    stderr_write("Valid networks: mainnet, devnet, testnet, localhost\n");
    return fail(Error::InvalidArgument);
  }
  if (auto saved = save_setting(kConfigKeyNetwork, name, "VELMOR_NETWORK"); !saved) return saved;
  // The saved endpoint goes with the saved network: say so when one is there.
  std::string unread_warnings;  // the file's own problems are reported where it is read
  if (auto endpoint = read_saved_config(&unread_warnings).rpc_url) {
    eprint(
        "Note: the saved rpc_url ({}) still selects the endpoint; "
        "'vmr config set rpc_url \"\"' removes it\n",
        redact_url(*endpoint));
  }
  return {};
}

CommandResult config_set(std::string_view key, std::string_view value) {
  if (key == "network") return config_set_network(value);
  if (key == "rpc_url" || key == "url") {
    // Refused as the --rpc-url flag is: every later command would hand it to curl.
    if (!value.empty() && !is_endpoint_url(value)) {
      stderr_write(invalid_url_text("RPC", value));
      return fail(Error::InvalidArgument);
    }
    return save_setting(kConfigKeyRpcUrl, value, "VELMOR_RPC_URL");
  }
  if (key == "keypair") {
    // Lines to paste: quoted for the shell, and a path that reads as an option made one that
    // does not, which the global flags would refuse.
    std::string notes;
    const std::string exported = pasted_word_or(value, "<path>", notes);
    const std::string flag =
        notes.empty() ? pasted_word(dash_safe_path(value)).value_or("<path>") : "<path>";
    stderr_write("Keypair path is not stored in the config file (security).\n");
    eprint("Set it per-session:  export VELMOR_KEYPAIR={}\n", exported);
    eprint("Or pass per-command: vmr --keypair {} <command>\n", flag);
    stderr_write(notes);
    return {};
  }
  for (const DeprecationKey& d : kDeprecationKeys) {
    if (key != d.key) continue;
    // A value the variable would refuse is refused here, before the user sets it.
    if (const SettingInfo& info = setting_info(d.setting);
        !info.words.empty() && std::ranges::find(info.words, value) == info.words.end()) {
      stderr_write(invalid_word_text(info, value));
      return fail(Error::InvalidArgument);
    }
    std::string notes;
    const std::string pasted = pasted_word_or(value, "<value>", notes);
    eprint("{}\n\n  export {}={}\n{}", d.heading, setting_info(d.setting).env_var, pasted, notes);
    return {};
  }
  print_unknown_config_key(key);
  return fail(Error::InvalidArgument);
}

// `config set` with fewer than a key and a value: says which is missing, or how to write a
// "key=value" word as the two words it takes.
CommandResult config_set_incomplete(Args rest) {
  if (rest.empty()) {
    StderrLock lock;
    lock.write("Error: 'vmr config set' needs a key and a value\n");
    print_config_usage();
    return fail(Error::MissingArgument);
  }
  const std::string_view word = rest[0];
  if (const size_t eq = word.find('='); eq != std::string_view::npos && eq > 0) {
    const std::string_view key = word.substr(0, eq);
    std::string notes;
    const std::string pasted_key = pasted_word_or(key, "<key>", notes);
    const std::string pasted_value = pasted_word_or(word.substr(eq + 1), "<value>", notes);
    eprint(
        "Error: 'vmr config set' takes the key and the value as two words: "
        "vmr config set {} {}\n{}",
        pasted_key, pasted_value, notes);
    return fail(Error::InvalidArgument);
  }
  if (!is_config_key(word)) {
    print_unknown_config_key(word);
    return fail(Error::InvalidArgument);
  }
  print_option_needs_value(word, "vmr config set");
  return fail(Error::MissingArgument);
}

}  // namespace

CommandResult run_config_command(const Context& ctx, Args args) {
  if (args.empty() || args[0] == "show") return config_show(ctx);
  const std::string_view sub = args[0];
  if (sub == "network") {
    if (args.size() >= 2) return config_set_network(args[1]);
    print_option_needs_value(sub, "vmr config");
    return fail(Error::MissingArgument);
  }
  if (sub == "set") {
    if (args.size() >= 3) return config_set(args[1], args[2]);
    return config_set_incomplete(args.subspan(1));
  }
  if (sub == "help" || sub == "--help") {
    print_config_usage();
    return {};
  }
  {
    StderrLock lock;
    lock.write(fmt::format("Unknown config subcommand: {}\n", shown_word(sub)));
    print_config_usage();
  }
  constexpr std::string_view kConfigWords[] = {"show", "set", "network"};
  print_subcommand_suggestion("config", sub, kConfigWords);
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
