// The settings of one command: network, RPC endpoint, keypair path, program id, the verbose switch
// and the deprecation-warning thresholds, resolved from the global flags, then VELMOR_*
// environment variables (rows of the settings table, core/settings.hpp), then the saved
// configuration file (network and rpc_url only, core/config_file.hpp), then per-network defaults.
// The entry point resolves them once and hands them to the command in its Context
// (core/context.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/global_flags.hpp"
#include "core/settings.hpp"

namespace vmr {

struct Config {
  std::string network;                                 // one of kNetworkNames
  std::string rpc_url;                                 // JSON-RPC endpoint
  std::optional<std::string> keypair_path;             // signer's keypair file, when one was named
  uint64_t deprecation_tvl_threshold = 1'000'000'000;  // lamports
  uint64_t deprecation_volume_threshold = 1'000'000'000;  // lamports
  uint64_t deprecation_liquidity_threshold = 1'000'000;   // LP token units
  bool deprecation_enabled = true;
  Pubkey program_id;     // the protocol program every command addresses and reads under
  bool verbose = false;  // `--verbose`: trace RPC calls and transaction steps
  // Whether the user named the network, or the RPC URL (a flag or the environment); false where
  // the built-in default stands.
  bool network_chosen = false;
  bool rpc_url_chosen = false;
};

// Resolves the Config of `flags`: a flag wins over its variable, a variable over the saved file.
// The file's rpc_url is taken only when the network, too, comes from the file or the default (a
// network named by a flag or VELMOR_NETWORK selects its own endpoint). Errors: InvalidCharacter or
// Overflow for a VELMOR_DEPRECATION_*_THRESHOLD value that is not an unsigned 64-bit decimal;
// InvalidArgument for an RPC URL (VELMOR_RPC_URL or the file's) that is_endpoint_url refuses,
// with the --rpc-url flag's refusal and where the URL was set; InvalidArgument for a
// VELMOR_NETWORK or VELMOR_DEPRECATION_ENABLED that is not one of its words
// (word_setting_refusal), and for the file's network line when it names none and no flag or
// variable names the network (read_saved_config): no command reads a network the user did not
// name.
// What there is to say (the saved file's warnings, read_saved_config; for a refused variable,
// "Error: <VAR>='<text>' is not a whole number ...") is appended to `notes` when given, for the
// Context to print where the command takes its configuration; else written to standard error.
Result<Config> load_config(const GlobalFlags& flags, std::string* notes = nullptr);
// The same with the environment's variables taken from `settings` instead of the installed
// snapshot.
Result<Config> load_config(const GlobalFlags& flags, const Settings& settings,
                           std::string* notes = nullptr);

// Whether `word` is a network name a --network option takes (the global flag's, `mcp`'s and
// `telegram`'s): "mainnet", "devnet", "testnet" or "localhost", exactly; the configuration's
// other names ("mainnet-beta", "localnet") are not.
bool is_flag_network(std::string_view word);

// "Error: Invalid network '<word>'. Must be: mainnet, devnet, testnet, or localhost\n", the word
// as shown_word shows it: a --network word that is_flag_network refuses.
void print_invalid_network(std::string_view word);

// The RPC URL a network name selects when no URL was given: "mainnet"/"mainnet-beta" the mainnet
// setting, "testnet" the testnet setting, "localhost"/"localnet" http://127.0.0.1:8899, any other
// name (devnet included) the devnet setting.
std::string default_rpc_url(const Settings& settings, std::string_view network);

// The configuration of a command whose own default network is `network` (the Telegram bot's
// devnet): `config` as it is when the user chose a network or an RPC URL, else `config` with
// `network` and that network's default URL, taken from `settings`.
Config config_with_default_network(const Settings& settings, const Config& config,
                                   std::string_view network);

}  // namespace vmr
