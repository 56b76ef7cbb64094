// Every endpoint and service address of the program: one table of settings, each with its
// environment variable and built-in default. Families add their rows to the table in settings.cpp.
#pragma once

#include <string>
#include <string_view>

#include "core/base58.hpp"

namespace vmr {

enum class Setting {
  MainnetRpcUrl,
  DevnetRpcUrl,
  TestnetRpcUrl,
  LocalhostRpcUrl,
  ExplorerUrl,
  ServiceUrl,
};

struct SettingInfo {
  Setting setting;
  std::string_view name;     // human name, as the README lists it
  std::string_view env_var;  // empty when the value is fixed
  std::string_view default_value;
};

// The value of a setting: its environment variable when set and non-empty, else the default.
std::string setting_value(Setting s);

// The whole table, for the README and `config`.
std::span<const SettingInfo> all_settings();

// The protocol program's built-in default id. The deployed program's address is not known to this
// build, so this is a placeholder key; `--program-id` or VELMOR_PROGRAM_ID selects the real one.
inline constexpr std::string_view kDefaultProgramIdText =
    "AMMVe1morProgramP1aceho1der11111111111111111";
const Pubkey& default_program_id();

// The product's documentation address: the service URL followed by "/docs".
std::string docs_url();

}  // namespace vmr
