// The common ground of the pool-creation end-to-end tests: the local node reset per test, a payer
// keypair file funded with SOL, mints and program accounts preloaded, and `vmr` run against the
// node (VELMOR_PROGRAM_ID unset, so the node stands in for the built-in program id).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

inline Pubkey program_id() { return *pubkey_from_base58(kDefaultProgramIdText); }

// The value after `label` up to the end of its line in `text`; empty when absent.
inline std::string value_after(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return {};
  const size_t from = at + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

class CreationCli : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.reset();
    std::array<uint8_t, 32> seed{};
    seed.fill(0x5A);
    auto kp = keypair_from_seed(seed);
    payer_ = kp->public_key;
    keypair_path_ = make_temp_dir() + "/payer.json";
    std::ofstream f(keypair_path_);
    f << "[";
    for (size_t i = 0; i < 64; ++i) f << (i ? "," : "") << static_cast<int>(kp->secret[i]);
    f << "]";
    f.close();
    node_.admin("airdrop", R"({"address":")" + b58(payer_) + R"(","lamports":50000000000})");
  }

  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts", R"([{"address":")" + b58(address) + R"(","owner":")" + b58(owner) +
                                R"(","lamports":100000000,"data":")" + base64_encode(data) +
                                R"("}])");
  }
  // An initialised SPL mint with the given decimals.
  void preload_mint(const Pubkey& address, uint8_t decimals) {
    preload(address, kTokenProgramId, spl_mint_account(decimals).bytes());
  }

  VmrRun vmr(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    args.insert(args.begin(), {"--rpc-url", node_.url()});
    return run_vmr_in_process(args, {}, std::move(input));
  }

  std::optional<AccountInfo> account(const Pubkey& address) {
    auto info = rpc_get_account_info(RpcClient{node_.url()}, address, "confirmed");
    return info ? *info : std::nullopt;
  }

  LocalNode& node_ = LocalNode::instance();
  Pubkey payer_{};
  std::string keypair_path_;
};

}  // namespace vmr::testing
