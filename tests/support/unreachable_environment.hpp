// For whole command lines run in-process (tests only): unreachable_settings() for the Context of
// the run, and UnreachableEnvironment for what reads the environment (HOME, and code that is handed
// no settings): every endpoint of the settings table points at a closed loopback port, and no key,
// network, RPC URL, keypair or program id comes from the environment the tests were started in.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "support/scoped_env.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

inline constexpr std::string_view kClosedHttpUrl = "http://127.0.0.1:1";
inline constexpr std::string_view kClosedWsUrl = "ws://127.0.0.1:1/closed";

// The closed address standing in for an endpoint row of the table.
inline std::string_view closed_url_for(const SettingInfo& info) {
  return info.default_value.starts_with("ws") ? kClosedWsUrl : kClosedHttpUrl;
}

// Settings with every endpoint of the table at a closed port and nothing else set. A case sets its
// own endpoints on its copy.
inline Settings unreachable_settings() {
  Settings settings;
  for (const SettingInfo& info : all_settings()) {
    if (info.kind == SettingKind::Url && !info.env_var.empty()) {
      settings.set(info.setting, std::string(closed_url_for(info)));
    }
  }
  return settings;
}

// The same in the environment for the life of the object, HOME a fresh folder and waits costing
// nothing. Endpoints that a case sets itself are set after this object, in a scope of their own.
class UnreachableEnvironment {
 public:
  UnreachableEnvironment() {
    for (const SettingInfo& info : all_settings()) {
      if (info.kind != SettingKind::Url || info.env_var.empty()) continue;
      set(std::string(info.env_var), std::string(closed_url_for(info)));
    }
    set("HOME", make_temp_dir());
    set("VELMOR_WAIT_SCALE", "0");
    for (const char* name : {"XDG_CONFIG_HOME", "VELMOR_KEY", "VELMOR_NETWORK", "VELMOR_RPC_URL",
                             "VELMOR_KEYPAIR", "VELMOR_PROGRAM_ID", "TELEGRAM_BOT_TOKEN"}) {
      set(name, std::nullopt);
    }
  }
  UnreachableEnvironment(const UnreachableEnvironment&) = delete;
  UnreachableEnvironment& operator=(const UnreachableEnvironment&) = delete;

 private:
  void set(std::string name, std::optional<std::string> value) {
    names_.push_back(std::move(name));
    vars_.emplace_back(names_.back().c_str(), std::move(value));
  }

  std::deque<std::string> names_;  // the variables' names, which ScopedEnv only points at
  std::deque<ScopedEnv> vars_;     // restored in reverse order when the object goes
};

}  // namespace vmr::testing
