// For tests of transaction tools against the local node: a funded signer with its keypair file,
// accounts preloaded under any owner, the clock held still, and the node's record of what it was
// sent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/settings.hpp"
#include "mcp/tool_args.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

class ChainToolTest : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1'750'000'000;

  void SetUp() override {
    node_.reset();
    dir_ = make_temp_dir();
    user_ = write_keypair_file(dir_, 0x5E);
    node_.admin("airdrop",
                R"({"address":")" + to_base58(user_.pubkey) + R"(","lamports":10000000000})");
  }
  // The server's endpoint, its clock held still at kNow, drawing from random_.
  mcp::McpEndpoint endpoint() const {
    mcp::McpEndpoint endpoint{"localhost", node_.url(), default_program_id()};
    endpoint.seams.clock = [] { return kNow * 1000; };
    endpoint.seams.random = random_;
    return endpoint;
  }
  const Pubkey& program() const { return default_program_id(); }

  // The call's arguments with the signer's keypair file added.
  nlohmann::json with_keypair(nlohmann::json args) const {
    args["keypair"] = user_.path;
    return args;
  }

  // Runs a handler and gives its reply text (a handler error fails the test).
  std::string call(mcp::ToolHandler handler, const nlohmann::json& args) {
    const Json arguments = args;
    auto out = handler(endpoint(), &arguments);
    EXPECT_TRUE(out.has_value());
    return out.value_or("").text;
  }

  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts", node_accounts_json({node_account_json(address, owner, data)}));
  }

  // The transactions the node was handed, oldest first.
  std::vector<LoggedTransaction> transactions() { return parse_node_log(node_.log()); }

  // Whether every signature of every sent transaction verified (simulations carry none).
  bool all_signatures_verified() {
    const auto log = nlohmann::json::parse(node_.log());
    for (const auto& tx : log["transactions"]) {
      if (tx.value("kind", "") != "send") continue;
      for (const auto& sig : tx["signatures"]) {
        if (!sig.value("verified", false)) return false;
      }
    }
    return true;
  }

  LocalNode& node_ = LocalNode::instance();
  std::string dir_;
  KeypairFile user_;
  // The tools' random source (fresh account keys): the system's unless a test sets one.
  std::function<void(std::span<uint8_t>)> random_;
};

}  // namespace vmr::testing
