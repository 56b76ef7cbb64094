// The virtual-pool tools through `vmr mcp -n localhost` as a client calls them:
// raw request lines in, one reply line each, against a local node on the fixed
// localhost port with a global virtual-pool account and a funded signer
// preloaded.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/child_server.hpp"
#include "support/keypair_files.hpp"
#include "support/node_accounts.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr int kVpoolPort = 8899;

// dump() without an indent writes compact JSON and escapes line breaks inside strings, so a
// request stays on one line whatever its arguments hold. The newline added here is what makes the
// server act on it.
std::string tool_call_line(int id, const std::string& tool, const nlohmann::json& args) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", args}}}}
             .dump() +
         "\n";
}

TEST(VpoolToolsOverMcp, QueriesAndSendsAgainstTheLocalNode) {
  const std::string dir = make_temp_dir();
  const KeypairFile user = write_keypair_file(dir, 0x4D);
  const Pubkey& program = default_program_id();
  const std::string seed = "global_vpool";
  const PdaSeed seeds[] = {PdaSeed::text(seed)};
  // The server is given no address for this account and has to derive it from the same seed and
  // program. With another seed here it would find no pool data on the node.
  const Pubkey global = find_program_address(seeds, program)->address;
  VpoolSlotFields launch;
  // Just the name, the symbol and the slot count are set. Other figures in the replies, such as
  // 50.0% to graduation, rest on the fixture's defaults.
  launch.name = "Moon";
  launch.symbol = "MOON";
  VpoolHeaderFields h;
  h.total_slots = 1;
  const std::string fixture =
      R"({"programId":")" + std::string(kDefaultProgramIdText) + R"(","accounts":)" +
      node_accounts_json(
          {node_account_json(global, program, vpool_global_account(h, {launch}).bytes()),
           node_account_json(user.pubkey, Pubkey{}, {}, 10'000'000'000)}) +
      "}";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // node starts and reads it.
  std::ofstream(dir + "/accounts.json") << fixture;

  ChildServerOptions node;
  node.argv = node_script_argv("node.mjs", {"--port", std::to_string(kVpoolPort), "--ready-file",
                                            dir + "/ready", "--accounts", dir + "/accounts.json"});
  node.ready_file = dir + "/ready";
  ChildServer local_node(node);
  ASSERT_EQ(local_node.port(), kVpoolPort);

  const nlohmann::json key = user.path;
  // The slot is passed once as the string "0" and elsewhere as a number, so both forms have to be
  // accepted. The purchase sets `dry_run` and is simulated, while the graduation leaves it out and
  // is sent.
  const std::string input =
      tool_call_line(1, "get_vpool_stats", nlohmann::json::object()) +
      tool_call_line(2, "list_vpools", {{"limit", 5}}) +
      tool_call_line(3, "get_vpool", {{"slot", "0"}}) +
      tool_call_line(
          4, "buy_vpool_tokens",
          {{"slot", 0}, {"sol_amount", 100000000}, {"dry_run", true}, {"keypair", key}}) +
      tool_call_line(5, "graduate_vpool", {{"slot", 0}, {"keypair", key}}) +
      tool_call_line(6, "claim_vpool_vested", {{"slot", 0}, {"keypair", key}});
  VmrRun run = run_vmr({"mcp", "-n", "localhost"}, {}, input);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<std::string> texts;
  std::vector<bool> errors;  // whether each reply is marked as an error
  size_t from = 0;
  while (from < run.out.size()) {
    const size_t end = run.out.find('\n', from);
    const auto reply = nlohmann::json::parse(run.out.substr(from, end - from));
    // A successful reply has no `isError` member, so its absence is read as false.
    errors.push_back(reply["result"].value("isError", false));
    texts.push_back(reply["result"]["content"][0]["text"]);
    from = end + 1;
  }
  // Stops the test unless six replies came, since the checks below index into the list.
  ASSERT_EQ(texts.size(), 6u) << run.out;
  // Only the refusal is an error result.
  EXPECT_EQ(errors, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_TRUE(texts[0].starts_with("Virtual Pool Global Stats\n\nTotal Slots: 1\n")) << texts[0];
  EXPECT_TRUE(
      texts[1].starts_with("Virtual Pools | Active: 1 | Graduated: 1 | "
                           "Total Volume: 0.9000 SOL\n\n1. Moon ($MOON) | 50.0% to "
                           "graduation\n"))
      << texts[1];
  EXPECT_TRUE(texts[2].starts_with("Virtual Pool Slot 0\n\nName: Moon\nSymbol: $MOON\n"))
      << texts[2];
  EXPECT_TRUE(texts[3].starts_with("Simulation: WOULD SUCCEED\n")) << texts[3];
  EXPECT_TRUE(texts[4].starts_with("Transaction CONFIRMED\n\nSignature: ")) << texts[4];
  EXPECT_NE(texts[4].find("?cluster=custom"), std::string::npos);
  // The slot is still ACTIVE on this node: the program's write is not played
  // back.
  EXPECT_EQ(texts[5], "Slot is not GRADUATED: there is nothing to claim yet.");
}

}  // namespace
}  // namespace vmr::testing
