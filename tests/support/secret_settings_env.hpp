// Every setting marked secret set in the environment for a scope, with a plain variable beside
// them: for the tests that a child of vmr gets its environment without them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scoped_env.hpp"

namespace vmr::testing {

class SecretSettingsEnv {
 public:
  // The plain variable, as "NAME=value", which a child gets.
  static constexpr std::string_view kPlain = "VMR_PLAIN_SETTING=plain-4711";

  SecretSettingsEnv() {
    for (const auto& [name, value] : secrets()) {
      set_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    }
    set_.push_back(std::make_unique<ScopedEnv>("VMR_PLAIN_SETTING", "plain-4711"));
  }

  // Each setting marked secret, by its variable, with the value it is given.
  static const std::vector<std::pair<std::string, std::string>>& secrets() {
    static const auto* all = new std::vector<std::pair<std::string, std::string>>{
        {"VELMOR_KEY", "velmor_sk_childenv0123456789"},
        {"VELMOR_WALLET_PASSWORD", "wallet-pw-4711"},
        {"TELEGRAM_BOT_TOKEN", "123456:bot-token-4711"},
        {"TGBOT_INTERNAL_SECRET", "internal-4711"},
        {"RH_PRIVATE_KEY", "0xprivate4711"},
        {"RH_DEPLOYER_KEY", "0xdeployer4711"}};
    return *all;
  }

  // The first secret setting whose variable or value `environment` (a child's environment, as
  // /proc/<pid>/environ or `env` gives it) holds; empty when it holds none.
  static std::string secret_in(std::string_view environment) {
    for (const auto& [name, value] : secrets()) {
      if (environment.find(name + "=") != std::string_view::npos ||
          environment.find(value) != std::string_view::npos) {
        return name;
      }
    }
    return {};
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> set_;
};

}  // namespace vmr::testing
