// Every setting marked secret set in the environment for a scope, with a plain variable beside
// them: for the tests that a child of vmr gets its environment without them.
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.hpp"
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

  // Each setting the program's table marks secret, by its variable, with the value it is given
  // ("secret-4711-" and the variable's name in small letters): a new secret setting is set too.
  static const std::vector<std::pair<std::string, std::string>>& secrets() {
    static const auto* all = [] {
      auto* list = new std::vector<std::pair<std::string, std::string>>;
      for (const SettingInfo& info : all_settings()) {
        if (!info.secret || info.env_var.empty()) continue;
        std::string value = "secret-4711-";
        for (char c : info.env_var) value += static_cast<char>(std::tolower(c));
        list->emplace_back(std::string(info.env_var), std::move(value));
      }
      return list;
    }();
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
