// Every boolean argument of every tool, "dry_run" included: published as a boolean, refused unless
// it is a JSON boolean (before anything is signed or sent), and carried into the instruction the
// node records when it is one. And the one opening of every transaction tool: "dry_run", then the
// key pair.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mcp/chain_tool_test_fixture.hpp"
#include "mcp/tool_table.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"

namespace vmr::testing {
namespace {

using nlohmann::json;

const Pubkey kBooleanPool = fixture_key(0xD1);
const Pubkey kProposal = fixture_key(0xD2);
const Pubkey kBrain = fixture_key(0xD3);
const Pubkey kMigration = fixture_key(0xD4);

struct BoolRow {
  std::string tool;
  std::string argument;
  json others;  // the tool's other arguments, enough to get past its own checks
  // Where the argument lands in the instruction data; "dry_run" lands in none.
  std::optional<size_t> data_byte;
};

// The tools' own switches.
const std::vector<BoolRow> kSwitchRows = {
    {"set_pool_pause", "paused", {{"pool", b58(kBooleanPool)}}, 8},
    {"vote_proposal", "vote_for", {{"proposal", b58(kProposal)}}, 8},
    {"init_ml_brain",
     "is_stable",
     {{"pool", b58(kBooleanPool)},
      {"min_fee", 1},
      {"max_fee", 100},
      {"min_amp", 10},
      {"max_amp", 1000}},
     8},
    {"config_ml_brain", "enabled", {{"brain", b58(kBrain)}}, 8},
    {"config_ml_brain", "auto_apply", {{"brain", b58(kBrain)}}, 9},
    {"pause_migration", "paused", {{"migration", b58(kMigration)}}, 8},
};

// Values for the few required arguments whose generic fill a tool refuses before "dry_run".
const json kReachable = {
    {"ramp_amp", {{"duration", 86400}}},
    {"create_vpool", {{"name", "Velmor"}, {"symbol", "VLM"}}},
    {"mint_cl_position", {{"tick_lower", -10}, {"tick_upper", 10}, {"cl_pool", b58(kBooleanPool)}}},
    {"execute_flash_loan", {{"amount0", 1}}},
};

// One "dry_run" row per tool that publishes it, its required arguments filled from its schema
// (an address, 1, the first allowed value).
std::vector<BoolRow> dry_run_rows() {
  std::vector<BoolRow> rows;
  for (const auto& tool : json::parse(mcp::mcp_tool_list_document())) {
    const json& schema = tool["inputSchema"];
    if (!schema["properties"].contains("dry_run")) continue;
    json others = json::object();
    const json required = schema.value("required", json::array());
    for (const auto& name : required) {
      const json& property = schema["properties"][name.get<std::string>()];
      const std::string type = property.value("type", "");
      if (property.contains("enum")) {
        others[name] = property["enum"][0];
      } else if (type == "integer") {
        others[name] = 1;
      } else if (type == "array") {
        others[name] = json::array({b58(kBooleanPool), b58(kBooleanPool)});
      } else {
        others[name] = b58(kBooleanPool);
      }
    }
    if (kReachable.contains(tool["name"])) others.update(kReachable[tool["name"]]);
    rows.push_back({tool["name"].get<std::string>(), "dry_run", others, std::nullopt});
  }
  return rows;
}

// The switch rows, then the "dry_run" rows.
std::vector<BoolRow> bool_rows() {
  std::vector<BoolRow> rows = kSwitchRows;
  for (BoolRow& row : dry_run_rows()) rows.push_back(std::move(row));
  return rows;
}

std::string not_boolean(const std::string& argument) {
  return "Invalid parameter: " + argument + " must be true or false (a JSON boolean).";
}

TEST(McpBooleanArguments, TheTableHoldsEveryBooleanTheToolsPublish) {
  std::set<std::pair<std::string, std::string>> published;
  for (const auto& tool : json::parse(mcp::mcp_tool_list_document())) {
    for (const auto& [name, schema] : tool["inputSchema"]["properties"].items()) {
      if (schema.value("type", "") == "boolean") {
        published.emplace(tool["name"].get<std::string>(), name);
      }
    }
  }
  std::set<std::pair<std::string, std::string>> tested;
  for (const BoolRow& row : bool_rows()) tested.emplace(row.tool, row.argument);
  EXPECT_EQ(published, tested);
  EXPECT_GT(tested.size(), 70u);
}

class McpBooleanArgumentsOnChain : public ChainToolTest {
 protected:
  void SetUp() override {
    ChainToolTest::SetUp();
    preload(kBooleanPool, program(), pool_account({}).bytes());
    GovFields proposal;
    proposal.pool = kBooleanPool;
    preload(kProposal, program(), gov_proposal_account(proposal).bytes());
    preload_brain(0, 0);
  }
  void preload_brain(uint8_t enabled, uint8_t auto_apply) {
    MlFields brain;
    brain.pool = kBooleanPool;
    brain.enabled = enabled;
    brain.auto_apply = auto_apply;
    brain.w_stability = brain.w_volume = brain.w_traders = brain.w_tvl = brain.w_fees = 20;
    preload(kBrain, program(), ml_brain_account(brain).bytes());
  }
  // The transactions sent (pre-flight simulations left out), oldest first.
  std::vector<LoggedTransaction> sends() {
    std::vector<LoggedTransaction> out;
    for (auto& tx : transactions()) {
      if (tx.kind == "send") out.push_back(std::move(tx));
    }
    return out;
  }
  std::string call_with(const BoolRow& row, const json& value) {
    json args = with_keypair(row.others);
    args[row.argument] = value;
    mcp::ToolHandler handler = mcp::find_mcp_tool(row.tool);
    EXPECT_NE(handler, nullptr) << row.tool;
    return handler == nullptr ? "" : call(handler, args);
  }
};

TEST_F(McpBooleanArgumentsOnChain, AnythingButAJsonBooleanIsRefusedAndNothingIsSent) {
  const std::vector<json> values = {"yes", 1, "TRUE", nullptr, "true", 0, "false", json::array()};
  for (const BoolRow& row : bool_rows()) {
    for (const json& value : values) {
      SCOPED_TRACE(row.tool + " " + row.argument + "=" + value.dump());
      EXPECT_EQ(call_with(row, value), not_boolean(row.argument));
    }
  }
  // Not even simulated.
  EXPECT_TRUE(transactions().empty()) << node_.log();
}

// Every transaction tool opens the same way once its own arguments pass: "dry_run" first, then
// the key pair, whose failure each tool group words with one of three texts.
TEST_F(McpBooleanArgumentsOnChain, EveryTransactionToolOpensWithTheOneSignerLoad) {
  const std::string env_var =
      "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR env var.";
  const std::string var = "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR.";
  const std::string plain = "Failed to load keypair.";
  const std::map<std::string, std::string> wording = {
      {"execute_swap", env_var},
      {"create_pool", env_var},
      {"add_liquidity", env_var},
      {"remove_liquidity", env_var},
      {"add_liquidity_single", env_var},
      {"set_pool_pause", env_var},
      {"update_pool_fee", env_var},
      {"withdraw_admin_fees", env_var},
      {"commit_amp_change", env_var},
      {"ramp_amp", env_var},
      {"stop_amp_ramp", env_var},
      {"init_authority_transfer", env_var},
      {"complete_authority_transfer", env_var},
      {"cancel_authority_transfer", env_var},
      {"set_circuit_breaker", env_var},
      {"reset_circuit_breaker", env_var},
      {"set_rate_limit", env_var},
      {"set_oracle", env_var},
      {"create_npool", var},
      {"create_farm", var},
      {"stake_lp", var},
      {"unstake_lp", var},
      {"claim_farm_rewards", var},
      {"lock_lp", var},
      {"claim_unlocked_lp", var},
      {"init_vpool_global", var},
      {"create_vpool", var},
      {"buy_vpool_tokens", var},
      {"sell_vpool_tokens", var},
      {"graduate_vpool", var},
      {"claim_vpool_vested", var},
      {"claim_vpool_creator", var},
      {"flush_vpool", var},
      {"vpool_farm_commit", var},
      {"init_vpool_farming", var},
      {"delegate_vpool_creator", var},
      {"create_proposal", var},
      {"vote_proposal", var},
      {"execute_proposal", var},
      {"cancel_proposal", var},
      {"init_ml_brain", var},
      {"config_ml_brain", var},
      {"train_ml_brain", var},
      {"apply_ml_action", var},
      {"log_ml_state", var},
      {"execute_flash_loan", var},
      {"swap_npool", plain},
      {"add_liquidity_npool", plain},
      {"remove_liquidity_npool", plain},
      {"init_orderbook", plain},
      {"place_order", plain},
      {"cancel_order", plain},
      {"fill_order", plain},
      {"init_cl_pool", plain},
      {"mint_cl_position", plain},
      {"burn_cl_position", plain},
      {"collect_cl_fees", plain},
      {"create_lottery", plain},
      {"enter_lottery", plain},
      {"draw_lottery", plain},
      {"claim_lottery", plain},
      {"execute_multihop", plain},
      {"init_registry", plain},
      {"register_pool", plain},
      {"unregister_pool", plain},
      {"transfer_registry_authority", plain},
      {"create_migration", plain},
      {"deposit_migration", plain},
      {"execute_migration", plain},
      {"claim_migration_vested", plain},
      {"pause_migration", plain},
      {"close_migration", plain},
      {"init_ai_fee", plain},
      {"update_ai_fee", plain},
      {"config_ai_fee", plain},
  };
  const std::vector<BoolRow> rows = dry_run_rows();
  std::set<std::string> opened;
  for (const BoolRow& row : rows) opened.insert(row.tool);
  std::set<std::string> worded;
  for (const auto& [tool, text] : wording) worded.insert(tool);
  EXPECT_EQ(opened, worded);
  ASSERT_EQ(rows.size(), 75u);

  const std::string missing = dir_ + "/no-such-keypair.json";
  for (const BoolRow& row : rows) {
    SCOPED_TRACE(row.tool);
    mcp::ToolHandler handler = mcp::find_mcp_tool(row.tool);
    ASSERT_NE(handler, nullptr);
    for (const json& dry_run : {json(false), json(true)}) {
      json args = row.others;
      args["keypair"] = missing;
      args["dry_run"] = dry_run;
      EXPECT_EQ(call(handler, args), wording.at(row.tool));
    }
    // "dry_run" is read before the key pair.
    json args = row.others;
    args["keypair"] = missing;
    args["dry_run"] = "yes";
    EXPECT_EQ(call(handler, args), not_boolean("dry_run"));
  }
  EXPECT_TRUE(transactions().empty()) << node_.log();
}

TEST_F(McpBooleanArgumentsOnChain, TrueAndFalseReachTheInstruction) {
  for (const BoolRow& row : kSwitchRows) {
    for (bool value : {true, false}) {
      SCOPED_TRACE(row.tool + " " + row.argument + "=" + (value ? "true" : "false"));
      // The stored brain holds the opposite, so the byte sent is the argument's.
      preload_brain(!value, !value);
      // A fresh blockhash, so two calls that build the same bytes are still two transactions.
      node_.admin("expire-blockhash");
      const size_t before = sends().size();
      const std::string reply = call_with(row, value);
      EXPECT_NE(reply.find("Transaction CONFIRMED"), std::string::npos) << reply;
      const auto txs = sends();
      ASSERT_EQ(txs.size(), before + 1);
      ASSERT_TRUE(txs.back().landed);
      ASSERT_EQ(txs.back().instructions.size(), 1u);
      const std::string& data = txs.back().instructions[0].data;
      const size_t at = 2 * *row.data_byte;
      ASSERT_GE(data.size(), at + 2);
      EXPECT_EQ(data.substr(at, 2), value ? "01" : "00");
    }
  }
}

}  // namespace
}  // namespace vmr::testing
