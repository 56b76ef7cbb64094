// The lottery and ML-brain tools through `vmr mcp -n localhost` as a client calls them: raw
// request lines in, one reply line each, against a local node on the fixed localhost port with a
// lottery, a brain and a funded signer preloaded.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/child_server.hpp"
#include "support/keypair_files.hpp"
#include "support/node_accounts.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr int kLotteryMlPort = 8899;

std::string call_line(int id, const std::string& tool, const nlohmann::json& args) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", args}}}}
             .dump() +
         "\n";
}

TEST(LotteryMlToolsOverMcp, QueriesAndSendsAgainstTheLocalNode) {
  const std::string dir = make_temp_dir();
  const KeypairFile user = write_keypair_file(dir, 0x3C);
  const Pubkey lottery = fixture_key(0xE1);
  const Pubkey brain = fixture_key(0xE2);
  LotteryExtFields lf;
  lf.end_time = 4'000'000'000;  // ahead of any test run
  MlFields mf;
  mf.w_stability = 40;
  mf.w_volume = 30;
  mf.w_traders = 10;
  mf.w_tvl = 10;
  mf.w_fees = 10;
  const Pubkey& program = default_program_id();
  const std::string fixture =
      R"({"programId":")" + std::string(kDefaultProgramIdText) + R"(","accounts":)" +
      node_accounts_json({node_account_json(lottery, program, lottery_ext_account(lf).bytes()),
                          node_account_json(brain, program, ml_brain_account(mf).bytes()),
                          node_account_json(user.pubkey, Pubkey{}, {}, 10'000'000'000)}) +
      "}";
  std::ofstream(dir + "/accounts.json") << fixture;

  ChildServerOptions node;
  node.argv =
      node_script_argv("node.mjs", {"--port", std::to_string(kLotteryMlPort), "--ready-file",
                                    dir + "/ready", "--accounts", dir + "/accounts.json"});
  node.ready_file = dir + "/ready";
  ChildServer local_node(node);
  ASSERT_EQ(local_node.port(), kLotteryMlPort);

  const nlohmann::json key = user.path;
  const std::string input =
      call_line(1, "get_lottery", {{"address", to_base58(lottery)}}) +
      call_line(2, "list_lotteries", {{"limit", 5}}) +
      call_line(3, "draw_lottery", {{"lottery", to_base58(lottery)}, {"keypair", key}}) +
      call_line(
          4, "config_ml_brain",
          {{"brain", to_base58(brain)}, {"w_fees", 10}, {"dry_run", true}, {"keypair", key}}) +
      call_line(5, "apply_ml_action",
                {{"brain", to_base58(brain)}, {"action", 1}, {"keypair", key}}) +
      call_line(6, "log_ml_state", {{"brain", to_base58(brain)}, {"keypair", key}}) +
      call_line(7, "enter_lottery", {{"lottery", to_base58(lottery)}, {"ticket_count", 0}});
  VmrRun run = run_vmr({"mcp", "-n", "localhost"}, {}, input);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<std::string> texts;
  std::vector<bool> errors;  // whether each reply is marked as an error
  size_t from = 0;
  while (from < run.out.size()) {
    const size_t end = run.out.find('\n', from);
    const auto reply = nlohmann::json::parse(run.out.substr(from, end - from));
    errors.push_back(reply["result"].value("isError", false));
    texts.push_back(reply["result"]["content"][0]["text"]);
    from = end + 1;
  }
  ASSERT_EQ(texts.size(), 7u) << run.out;
  // Only the refusal is an error result.
  EXPECT_EQ(errors, (std::vector<bool>{false, false, false, false, false, false, true}));
  EXPECT_TRUE(texts[0].starts_with("Lottery: " + to_base58(lottery) +
                                   "\nStatus: ACTIVE\n\nPool: " + to_base58(lf.pool)))
      << texts[0];
  EXPECT_TRUE(texts[1].starts_with("Velmor Lotteries (1 found)\n\n1. [ACTIVE] Tickets: 9 | "))
      << texts[1];
  EXPECT_TRUE(texts[2].starts_with("Transaction CONFIRMED\n\nSignature: ")) << texts[2];
  EXPECT_NE(texts[2].find("?cluster=custom"), std::string::npos);
  EXPECT_TRUE(texts[3].starts_with("Simulation: WOULD SUCCEED\n")) << texts[3];
  EXPECT_TRUE(texts[4].starts_with("Action: FEE+ (1)\n\nTransaction CONFIRMED\n")) << texts[4];
  EXPECT_TRUE(texts[5].starts_with("Transaction CONFIRMED\n")) << texts[5];
  EXPECT_EQ(texts[6], "ticket_count must be positive");
}

}  // namespace
}  // namespace vmr::testing
