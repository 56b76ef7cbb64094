#include "core/settings.hpp"

#include <array>
#include <cstdlib>
#include <span>

namespace vmr {
namespace {

constexpr std::array kSettings = {
    SettingInfo{Setting::MainnetRpcUrl, "mainnet RPC", "VELMOR_MAINNET_RPC_URL",
                "https://api.mainnet-beta.solana.com"},
    SettingInfo{Setting::DevnetRpcUrl, "devnet RPC", "VELMOR_DEVNET_RPC_URL",
                "https://api.devnet.solana.com"},
    SettingInfo{Setting::TestnetRpcUrl, "testnet RPC", "VELMOR_TESTNET_RPC_URL",
                "https://api.testnet.solana.com"},
    SettingInfo{Setting::LocalhostRpcUrl, "localhost RPC", "", "http://127.0.0.1:8899"},
    SettingInfo{Setting::ExplorerUrl, "block explorer", "VELMOR_EXPLORER_URL",
                "https://explorer.solana.com"},
    SettingInfo{Setting::ServiceUrl, "product web service", "VELMOR_SERVICE_URL",
                "https://velmor.example"},
};

}  // namespace

std::string setting_value(Setting s) {
  for (const auto& info : kSettings) {
    if (info.setting != s) continue;
    if (!info.env_var.empty()) {
      std::string var(info.env_var);
      const char* v = std::getenv(var.c_str());
      if (v != nullptr && *v != '\0') return v;
    }
    return std::string(info.default_value);
  }
  return {};
}

std::span<const SettingInfo> all_settings() { return kSettings; }

const Pubkey& default_program_id() {
  static const Pubkey id = *pubkey_from_base58(kDefaultProgramIdText);
  return id;
}

std::string docs_url() { return setting_value(Setting::ServiceUrl) + "/docs"; }

}  // namespace vmr
