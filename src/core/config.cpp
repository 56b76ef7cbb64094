#include "core/config.hpp"

#include <cstdlib>
#include <utility>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// An unset variable keeps the default; a set one must parse.
Result<void> read_threshold(const char* name, uint64_t& field) {
  auto text = env(name);
  if (!text) return {};
  auto value = parse_decimal<uint64_t>(*text);
  if (!value) return fail(value.error());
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

std::string default_rpc_url(std::string_view network) {
  if (network == "mainnet" || network == "mainnet-beta") {
    return setting_value(Setting::MainnetRpcUrl);
  }
  if (network == "testnet") return setting_value(Setting::TestnetRpcUrl);
  if (network == "localhost" || network == "localnet") {
    return setting_value(Setting::LocalhostRpcUrl);
  }
  return setting_value(Setting::DevnetRpcUrl);
}

Config config_with_default_network(const Config& config, std::string_view network) {
  Config c = config;
  if (c.network_chosen || c.rpc_url_chosen) return c;
  c.network = std::string(network);
  c.rpc_url = default_rpc_url(network);
  return c;
}

Result<Config> load_config(const GlobalFlags& flags) {
  auto env_network = env("VELMOR_NETWORK");
  auto env_rpc_url = env("VELMOR_RPC_URL");
  auto env_keypair = env("VELMOR_KEYPAIR");

  Config c;
  c.network_chosen = flags.network.has_value() || env_network.has_value();
  c.rpc_url_chosen = flags.rpc_url.has_value() || env_rpc_url.has_value();
  if (auto enabled = env("VELMOR_DEPRECATION_ENABLED")) {
    c.deprecation_enabled = *enabled == "true" || *enabled == "1";
  }
  // Read in this order: the first bad value is the one reported.
  const std::pair<const char*, uint64_t*> thresholds[] = {
      {"VELMOR_DEPRECATION_TVL_THRESHOLD", &c.deprecation_tvl_threshold},
      {"VELMOR_DEPRECATION_VOLUME_THRESHOLD", &c.deprecation_volume_threshold},
      {"VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD", &c.deprecation_liquidity_threshold},
  };
  for (const auto& [name, field] : thresholds) {
    if (auto r = read_threshold(name, *field); !r) return fail(r.error());
  }

  c.network = pick(flags.network, std::move(env_network)).value_or("mainnet");
  auto url = pick(flags.rpc_url, std::move(env_rpc_url));
  c.rpc_url = url ? std::move(*url) : default_rpc_url(c.network);
  c.keypair_path = pick(flags.keypair_path, std::move(env_keypair));
  c.program_id = flags.program_id;
  c.verbose = flags.verbose;
  return c;
}

}  // namespace vmr
