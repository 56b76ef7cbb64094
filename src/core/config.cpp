#include "core/config.hpp"

#include <utility>

#include "core/config_file.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/user_dirs.hpp"

namespace vmr {
namespace {

// An unset variable keeps the default; a set one must parse, and one that does not is named with
// what it should hold.
Result<void> read_threshold(const Settings& settings, Setting s, uint64_t& field,
                            std::string& notes) {
  auto text = settings.variable(s);
  if (!text) return {};
  auto value = parse_decimal<uint64_t>(*text);
  if (!value) {
    notes += fmt::format(
        "Error: {}='{}' is not a whole number from 0 to 18446744073709551615; correct it or unset "
        "it for the default\n",
        setting_info(s).env_var, shown_word(*text));
    return fail(value.error());
  }
  field = *value;
  return {};
}

// The flag's text when given, else the environment's.
std::optional<std::string> pick(std::optional<std::string_view> flag,
                                std::optional<std::string> from_env) {
  if (flag) return std::string(*flag);
  return from_env;
}

}  // namespace

bool is_flag_network(std::string_view word) {
  return word == "mainnet" || word == "devnet" || word == "testnet" || word == "localhost";
}

void print_invalid_network(std::string_view word) {
  eprint("Error: Invalid network '{}'. Must be: mainnet, devnet, testnet, or localhost\n",
         shown_word(word));
}

std::string default_rpc_url(const Settings& settings, std::string_view network) {
  if (network == "mainnet" || network == "mainnet-beta") {
    return settings.value(Setting::MainnetRpcUrl);
  }
  if (network == "testnet") return settings.value(Setting::TestnetRpcUrl);
  if (network == "localhost" || network == "localnet") {
    return settings.value(Setting::LocalhostRpcUrl);
  }
  return settings.value(Setting::DevnetRpcUrl);
}

Config config_with_default_network(const Settings& settings, const Config& config,
                                   std::string_view network) {
  Config c = config;
  if (c.network_chosen || c.rpc_url_chosen) return c;
  c.network = std::string(network);
  c.rpc_url = default_rpc_url(settings, network);
  return c;
}

namespace {

Result<Config> resolve_config(const GlobalFlags& flags, const Settings& settings,
                              std::string& notes) {
  auto env_network = settings.variable(Setting::Network);
  auto env_rpc_url = settings.variable(Setting::RpcUrl);
  auto env_keypair = settings.variable(Setting::ToolServerKeypair);

  // The variables' words are the table's, which the entry point checks (check_word_settings);
  // refused here as well, for a caller that did not.
  for (const Setting s : {Setting::Network, Setting::DeprecationEnabled}) {
    if (auto refusal = word_setting_refusal(settings, s)) {
      notes += *refusal;
      return fail(Error::InvalidArgument);
    }
  }
  Config c;
  if (auto enabled = settings.variable(Setting::DeprecationEnabled)) {
    c.deprecation_enabled = *enabled == "true" || *enabled == "1";
  }
  // Read in this order: the first bad value is the one reported.
  const std::pair<Setting, uint64_t*> thresholds[] = {
      {Setting::DeprecationTvlThreshold, &c.deprecation_tvl_threshold},
      {Setting::DeprecationVolumeThreshold, &c.deprecation_volume_threshold},
      {Setting::DeprecationLiquidityThreshold, &c.deprecation_liquidity_threshold},
  };
  for (const auto& [setting, field] : thresholds) {
    if (auto r = read_threshold(settings, setting, *field, notes); !r) return fail(r.error());
  }

  // The saved file comes below the flags and the environment. Its endpoint belongs to its network:
  // a network chosen above it (`-n localhost`) selects that network's own endpoint.
  auto network = pick(flags.network, std::move(env_network));
  // A network the flag or the variable does not name comes from the file, and one the file does
  // not name (a word no network has) is none to fall back from.
  SavedConfig saved = read_saved_config(&notes, !network.has_value());
  if (saved.refused_network_line) return fail(Error::InvalidArgument);
  const bool url_from_env = !flags.rpc_url && env_rpc_url;
  auto url = pick(flags.rpc_url, std::move(env_rpc_url));
  const bool url_from_file = !url && !network && saved.rpc_url;
  if (!url && !network) url = std::move(saved.rpc_url);
  if (!network) network = std::move(saved.network);
  // The endpoint is refused as the flag refuses it, wherever it was set: curl would fetch any
  // scheme it is handed (file://, ftp://).
  if (url && !is_endpoint_url(*url)) {
    notes += invalid_url_text("RPC", *url);
    if (url_from_env) {
      notes += fmt::format("  set by {}; correct it or unset it\n",
                           setting_info(Setting::RpcUrl).env_var);
    } else if (url_from_file) {
      notes += fmt::format("  saved in {} ({}); 'vmr config set rpc_url <url>' replaces it\n",
                           sanitize_outside_text(user_config_file(kConfigFileName).value_or("")),
                           kConfigKeyRpcUrl);
    }
    return fail(Error::InvalidArgument);
  }
  // A network or endpoint saved by the user is chosen as much as one given on the line.
  c.network_chosen = network.has_value();
  c.rpc_url_chosen = url.has_value();
  c.network = std::move(network).value_or("mainnet");
  c.rpc_url = url ? std::move(*url) : default_rpc_url(settings, c.network);
  c.keypair_path = pick(flags.keypair_path, std::move(env_keypair));
  c.program_id = flags.program_id;
  c.verbose = flags.verbose;
  return c;
}

}  // namespace

Result<Config> load_config(const GlobalFlags& flags, std::string* notes) {
  return load_config(flags, current_settings(), notes);
}

Result<Config> load_config(const GlobalFlags& flags, const Settings& settings, std::string* notes) {
  std::string said;
  auto config = resolve_config(flags, settings, said);
  if (notes != nullptr) {
    *notes += said;
  } else if (!said.empty()) {
    stderr_write(said);
  }
  return config;
}

}  // namespace vmr
