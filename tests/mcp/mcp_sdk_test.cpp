// The official MCP TypeScript client against `vmr mcp -n localhost`: it connects, lists the tools,
// pings, calls the general and pool tools, which read the local node, and sends pool
// transactions that the node records. The server's localhost
// network is fixed to 127.0.0.1:8899, so the node listens there (these tests hold the port's lock).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/known_tokens.hpp"
#include "core/process.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/child_server.hpp"
#include "support/node_accounts.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr int kFixedLocalhostPort = 8899;

// Writes the pools the client preloads under the built-in program id, and the keys its expected
// replies name: a stable USDC/USDT pool with a current hourly candle and a volatile pool of two
// unknown mints.
void write_pool_fixture(const std::string& path) {
  const Pubkey usdc = pubkey_from_base58(find_known_token_by_symbol("USDC")->mint).value();
  const Pubkey usdt = pubkey_from_base58(find_known_token_by_symbol("USDT")->mint).value();
  const Pubkey stable = fixture_key(0x61), volatile_pool = fixture_key(0x62);
  const PoolFields defaults;
  AccountBuilder stable_bytes = pool_account(PoolFields{.mint0 = usdc,
                                                        .mint1 = usdt,
                                                        .amp = 100,
                                                        .fee_bps = 4,
                                                        .balance0 = 1'000'000'000'000,
                                                        .balance1 = 998'000'000'000,
                                                        .lp_supply = 1'998'000'000'000,
                                                        .hourly_index = 5});
  put_candle(stable_bytes, false, 5,
             CandleFields{.open = 1'000'000,
                          .high_delta = 2'000,
                          .low_delta = 1'500,
                          .close_delta = -500,
                          .volume = 12});
  const AccountBuilder volatile_bytes = pool_account(
      PoolFields{.amp = 1, .fee_bps = 30, .balance0 = 4'000'000'000, .balance1 = 1'000'000'000});
  const std::string accounts = node_accounts_json(
      {node_account_json(stable, default_program_id(), stable_bytes.bytes()),
       node_account_json(volatile_pool, default_program_id(), volatile_bytes.bytes())});
  // The key pair the transaction tools sign with: seed 0x5a repeated.
  std::array<uint8_t, 32> seed{};
  seed.fill(0x5a);
  const auto signer = keypair_from_seed(seed);
  ASSERT_TRUE(signer.has_value());
  const std::string keypair_path = path + ".keypair.json";
  {
    std::ofstream keypair(keypair_path);
    keypair << "[";
    for (size_t i = 0; i < signer->secret.size(); ++i) {
      keypair << (i ? "," : "") << static_cast<int>(signer->secret[i]);
    }
    keypair << "]";
    ASSERT_TRUE(keypair.good());
  }
  std::ofstream out(path);
  out << R"({"accounts":)" << accounts << R"(,"keys":{"stable":")" << to_base58(stable)
      << R"(","volatile":")" << to_base58(volatile_pool) << R"(","authority":")"
      << to_base58(defaults.authority) << R"(","lpMint":")" << to_base58(defaults.lp_mint)
      << R"(","volatileMint0":")" << to_base58(defaults.mint0) << R"(","volatileMint1":")"
      << to_base58(defaults.mint1) << R"(","keypair":")" << keypair_path << R"(","signer":")"
      << to_base58(signer->public_key) << R"("}})";
  ASSERT_TRUE(out.good());
}

TEST(McpSdkClient, ConnectsListsPingsCallsTheGeneralAndPoolToolsAndSendsPoolTransactions) {
  const std::string dir = make_temp_dir();
  write_pool_fixture(dir + "/pools.json");
  ChildServerOptions node;
  node.argv = node_script_argv(
      "node.mjs", {"--port", std::to_string(kFixedLocalhostPort), "--ready-file", dir + "/ready",
                   "--program-id", to_base58(default_program_id())});
  node.ready_file = dir + "/ready";
  ChildServer local_node(node);
  ASSERT_EQ(local_node.port(), kFixedLocalhostPort);

  ChildOptions options;
  options.env.emplace();
  const char* path = std::getenv("PATH");
  options.env->push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  options.env->push_back("HOME=" + dir);
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    options.env->push_back(std::string("ASAN_OPTIONS=") + asan);
  }
  const std::vector<std::string> argv = {"node",
                                         std::string(VMR_SOURCE_DIR) + "/tests/mcp/sdk_client.mjs",
                                         vmr_binary(), dir + "/pools.json"};
  auto run = run_child(argv, options);
  ASSERT_TRUE(run.has_value()) << error_name(run.error());
  EXPECT_TRUE(run->exited_ok()) << run->out << run->err;
  EXPECT_NE(run->out.find("\n20 passed, 0 failed\n"), std::string::npos) << run->out << run->err;
}

}  // namespace
}  // namespace vmr::testing
