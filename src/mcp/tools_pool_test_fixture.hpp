// What the tests of the pool tools share: the local node with accounts preloaded under a chosen
// owner, scripted request failures, and a call of one tool handler against that node.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/settings.hpp"
#include "mcp/tool_args.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

inline constexpr std::string_view kUsdcText = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
inline constexpr std::string_view kUsdtText = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";

class PoolToolTest : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }

  // Puts `data` at `address`, owned by `owner` (the program id in use unless named).
  void preload(const Pubkey& address, const std::vector<uint8_t>& data,
               const Pubkey& owner = default_program_id()) {
    node_.admin("accounts", vmr::testing::node_accounts_json(
                                {vmr::testing::node_account_json(address, owner, data)}));
  }

  // The node's next request of `method` fails with a JSON-RPC error.
  void fail_next(std::string_view method) {
    node_.admin(
        "faults",
        fmt::format(R"({{"method":"{}","rpcError":{{"code":-32000,"message":"busy"}}}})", method));
  }

  // The tool's reply to `arguments` (a JSON object text; empty for none) at the local node, with
  // `program` as the server's program id: its text and whether it is marked as an error.
  mcp::ToolReply reply_of(mcp::ToolHandler tool, const std::string& arguments,
                          const Pubkey& program = default_program_id()) {
    const mcp::McpEndpoint endpoint{"localhost", node_.url(), program};
    mcp::McpToolOutput out;
    if (arguments.empty()) {
      out = tool(endpoint, nullptr);
    } else {
      const Json args = Json::parse(arguments);
      out = tool(endpoint, &args);
    }
    EXPECT_TRUE(out.has_value());
    return out.value_or("");
  }
  // reply_of's text.
  std::string call(mcp::ToolHandler tool, const std::string& arguments,
                   const Pubkey& program = default_program_id()) {
    return reply_of(tool, arguments, program).text;
  }

  // A signer of seed `fill`, funded on the node, whose keypair file lives in a fresh directory.
  struct SignerFile {
    std::string path;
    Pubkey key;
  };
  SignerFile funded_signer(uint8_t fill = 0x5a) {
    std::array<uint8_t, 32> seed{};
    seed.fill(fill);
    auto kp = keypair_from_seed(seed);
    EXPECT_TRUE(kp.has_value());
    SignerFile file{vmr::testing::make_temp_dir() + "/signer.json", kp->public_key};
    std::string text = "[";
    for (size_t i = 0; i < 64; ++i) text += (i ? "," : "") + std::to_string(kp->secret[i]);
    std::ofstream(file.path) << text << "]";
    node_.admin("airdrop",
                fmt::format(R"({{"address":"{}","lamports":10000000000}})", to_base58(file.key)));
    return file;
  }

  // The protocol instructions of every transaction that landed since the last reset. Every sent
  // transaction's signatures must verify (simulations carry blank ones).
  std::vector<vmr::testing::LoggedInstruction> landed() {
    const std::string log = node_.log();
    const Json parsed = Json::parse(log);
    for (const Json& tx : parsed["transactions"]) {
      if (tx.value("kind", "") != "send") continue;
      for (const Json& signature : tx["signatures"]) {
        EXPECT_TRUE(signature.value("verified", false)) << signature.dump();
      }
    }
    return vmr::testing::landed_instructions(log, true);
  }
  // The one protocol instruction that landed since the last reset.
  vmr::testing::LoggedInstruction only_landed() {
    const auto sent = landed();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? vmr::testing::LoggedInstruction{} : sent[0];
  }

  vmr::testing::LocalNode& node_ = vmr::testing::LocalNode::instance();
};

}  // namespace vmr::testing
