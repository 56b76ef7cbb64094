// Every endpoint, service address and network time-out of the program: one table of settings,
// each with its environment variable and built-in default. Families add their rows to the table in
// settings.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

enum class Setting {
  MainnetRpcUrl,
  DevnetRpcUrl,
  TestnetRpcUrl,
  LocalhostRpcUrl,
  ExplorerUrl,
  ServiceUrl,
  RpcConnectTimeoutMs,
  RpcTimeoutMs,
  MlTrainConstant,
  AgentDeniedHosts,
  AgentDeployHost,
  AgentCommandTimeout,
};

enum class SettingKind {
  Url,           // an endpoint or service address
  Milliseconds,  // a positive whole number of milliseconds
  Number,        // a whole number from 0 to 2^64 - 1 that the protocol program must agree on
  Text,          // an address, a program id or a host list: the text as set, checked by its reader
  Seconds,       // a positive whole number of seconds
};

struct SettingInfo {
  Setting setting;
  SettingKind kind;
  std::string_view name;     // human name, as the README lists it
  std::string_view env_var;  // empty when the value is fixed
  std::string_view default_value;
};

// The value of a setting: its environment variable when set and non-empty, else the default.
std::string setting_value(Setting s);

// The value of a Milliseconds setting: its variable when that holds a positive whole number of at
// most 4294967295, else the default. A bad value does not stop the program, but it is not dropped
// silently either: the first time each bad text is read, "Warning: <VAR>='<text>' is not a positive
// whole number of milliseconds; using <default>\n" goes to standard error. Safe from any thread.
uint32_t setting_ms(Setting s);

// The value of a Seconds setting, read and reported as setting_ms does ("... is not a positive
// whole number of seconds; using <default>").
uint32_t setting_seconds(Setting s);

// The value of a Number setting: its variable when set and non-empty, else the default. The text
// is decimal, or hexadecimal after "0x". The value travels on chain, so a bad one is refused rather
// than replaced: "Error: <VAR>='<text>' is not a whole number from 0 to 18446744073709551615\n"
// on standard error and InvalidArgument.
Result<uint64_t> setting_u64(Setting s);

// The whole table, for the README and `config`.
std::span<const SettingInfo> all_settings();

// `url` as it may be shown: a user part (user:password@) and every query value become "***", as
// does a fragment; scheme, host, port, path and query names stay. "https://u:p@host/rpc?api-key=k"
// gives "https://***@host/rpc?api-key=***". A URL without a scheme is read from its host on.
std::string redact_url(std::string_view url);

// The protocol program's built-in default id. The deployed program's address is not known to this
// build, so this is a placeholder key; `--program-id` or VELMOR_PROGRAM_ID selects the real one.
inline constexpr std::string_view kDefaultProgramIdText =
    "AMMVe1morProgramP1aceho1der11111111111111111";
const Pubkey& default_program_id();

// The product's documentation address: the service URL followed by "/docs".
std::string docs_url();

}  // namespace vmr
