/*
 * Pins down the tool table from the outside: which tools it holds and in what order, how a name is
 * looked up, and what the JSON list tells a client. Expected values are mostly written out by hand
 * here, so changing a tool on purpose means changing this file and the golden document too. The
 * list tests mostly read one shared, parsed copy of the document, while checks on member order and
 * exact bytes use the raw text. The tests change no shared state, so they can run in any order.
 * Apart from the not-available reply, handlers are compared by address and not called, so no node
 * is needed.
 */
#include "mcp/tool_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "mcp/server.hpp"
#include "mcp/tools_aifee.hpp"
#include "mcp/tools_cl.hpp"
#include "mcp/tools_farm.hpp"
#include "mcp/tools_flashroute.hpp"
#include "mcp/tools_general.hpp"
#include "mcp/tools_gov.hpp"
#include "mcp/tools_lottery.hpp"
#include "mcp/tools_migrate.hpp"
#include "mcp/tools_migrate_tx.hpp"
#include "mcp/tools_ml.hpp"
#include "mcp/tools_orderbook.hpp"
#include "mcp/tools_pool_admin.hpp"
#include "mcp/tools_pool_discovery.hpp"
#include "mcp/tools_pool_npool.hpp"
#include "mcp/tools_pool_reports.hpp"
#include "mcp/tools_pool_trading.hpp"
#include "mcp/tools_registry.hpp"
#include "mcp/tools_vpool.hpp"
#include "mcp/tools_vpool_tx.hpp"
#include "mcp/tools_wallet.hpp"
#include "support/test_files.hpp"

namespace vmr::mcp {
namespace {

// The server's endpoint for a test: `url` under the program id in use.
McpEndpoint endpoint_at(std::string url) {
  return McpEndpoint{"localhost", std::move(url), default_program_id()};
}

// The document order of the 112 tools, written out on its own so that a slip in the table shows.
const std::vector<std::string> kDocumentOrder = {
    "list_pools", "get_pool", "swap_quote", "find_pool", "derive_pool_pda", "get_pool_stats",
    "get_pool_twap", "get_pool_candles", "get_pool_circuit_breaker", "get_pool_rate_limit",
    "get_pool_oracle", "get_pool_authority", "list_npools", "get_npool", "list_farms", "get_farm",
    "get_farm_positions", "list_vpools", "get_vpool", "get_vpool_stats", "get_orderbook",
    "get_cl_pool", "get_cl_position", "list_lotteries", "get_lottery", "list_registered_pools",
    "list_migrations", "get_migration", "get_balance", "get_lp_positions", "get_portfolio",
    "derive_ata", "get_slot", "explain", "get_config", "list_known_tokens", "get_program_info",
    // transaction tools from here on
    "execute_swap", "create_pool", "add_liquidity", "remove_liquidity", "add_liquidity_single",
    "set_pool_pause", "update_pool_fee", "withdraw_admin_fees", "commit_amp_change", "ramp_amp",
    "stop_amp_ramp", "init_authority_transfer", "complete_authority_transfer",
    "cancel_authority_transfer", "set_circuit_breaker", "reset_circuit_breaker", "set_rate_limit",
    "set_oracle", "create_npool", "swap_npool", "add_liquidity_npool", "remove_liquidity_npool",
    "create_farm", "stake_lp", "unstake_lp", "claim_farm_rewards", "lock_lp", "claim_unlocked_lp",
    "init_vpool_global", "create_vpool", "buy_vpool_tokens", "sell_vpool_tokens", "graduate_vpool",
    "claim_vpool_vested", "claim_vpool_creator", "flush_vpool", "vpool_farm_commit",
    "init_vpool_farming", "delegate_vpool_creator", "create_proposal", "vote_proposal",
    "execute_proposal", "cancel_proposal", "init_ml_brain", "config_ml_brain", "train_ml_brain",
    "apply_ml_action", "log_ml_state", "init_orderbook", "place_order", "cancel_order",
    "fill_order", "init_cl_pool", "mint_cl_position", "burn_cl_position", "collect_cl_fees",
    "create_lottery", "enter_lottery", "draw_lottery", "claim_lottery", "execute_flash_loan",
    "execute_multihop", "init_registry", "register_pool", "unregister_pool",
    "transfer_registry_authority", "create_migration", "deposit_migration", "execute_migration",
    "claim_migration_vested", "pause_migration", "close_migration", "init_ai_fee", "update_ai_fee",
    "config_ai_fee"};
// The split point in kDocumentOrder: indices 0 to 36 are queries, ending with get_program_info,
// and index 37, execute_swap, starts the 75 transaction tools. A query tool added to the list has
// to raise this number too, or the keypair and dry_run test judges the tools around the split by
// the wrong rule.
constexpr size_t kQueryTools = 37;

// Parsed on first use and then shared, so references into it, such as those tool_object returns,
// stay valid for the rest of the run. A document that is not valid JSON makes the parse throw in
// each test that asks for it.
const Json& document() {
  static const Json doc = Json::parse(mcp_tool_list_document());
  return doc;
}

// A linear search by exact name, independent of find_mcp_tool, so the list tests do not lean on
// the lookup that other tests check.
const Json& tool_object(std::string_view name) {
  for (const auto& t : document()) {
    if (t["name"] == name) return t;
  }
  // The function must return a reference to something even when the name is unknown. A static null
  // value outlives the call, and ADD_FAILURE marks the test failed without returning, which the
  // fatal macros cannot do in a function with a result.
  static const Json none;
  ADD_FAILURE() << "no tool " << name;
  return none;
}

// Both sizes are asserted before the loop because it indexes the two lists side by side; with an
// entry missing from the written-out order, it would read past the end.
TEST(McpToolTable, HoldsTheToolsInDocumentOrder) {
  ASSERT_EQ(kDocumentOrder.size(), kMcpToolCount);
  ASSERT_EQ(mcp_tools().size(), kMcpToolCount);
  for (size_t i = 0; i < kMcpToolCount; ++i) {
    EXPECT_EQ(mcp_tools()[i].name, kDocumentOrder[i]) << i;
  }
}

// Each group's rows reach the table once, in the group's own order, and are found by name.
TEST(McpToolTable, PublishesEveryGroupsRowsOnceInTheirOrder) {
  // Every group has to be listed here. If the table publishes a group that is left out, its names
  // appear in `published` but not in `grouped`, and the last comparison fails.
  const std::span<const McpTool> groups[] = {
      aifee_tools(),          cl_tools(),         farm_tools(),         flashroute_tools(),
      general_tools(),        gov_tools(),        lottery_tools(),      migrate_tools(),
      migrate_tx_tools(),     ml_tools(),         orderbook_tools(),    pool_admin_tools(),
      pool_discovery_tools(), pool_npool_tools(), pool_reports_tools(), pool_trading_tools(),
      registry_tools(),       vpool_tools(),      vpool_tx_tools(),     wallet_tools(),
  };
  // Multisets rather than sets, so that a name exported by two groups, or a row published twice,
  // changes the count instead of vanishing as a duplicate.
  std::multiset<std::string_view> grouped;
  for (const auto& group : groups) {
    size_t previous = 0;
    for (size_t i = 0; i < group.size(); ++i) {
      const McpTool& row = group[i];
      SCOPED_TRACE(row.name);
      grouped.insert(row.name);
      EXPECT_EQ(find_mcp_tool(row.name), row.handler);
      // Each mcp_tools() call returns a new span over the same static table, so iterators from
      // separate calls point into one array and can be compared and subtracted.
      const auto at = std::find_if(mcp_tools().begin(), mcp_tools().end(),
                                   [&](const McpTool& t) { return t.name == row.name; });
      ASSERT_NE(at, mcp_tools().end());
      const auto position = static_cast<size_t>(at - mcp_tools().begin());
      // A group's rows may lie apart in the document, but their positions must rise. The pool
      // discovery rows stand at 0, 2, 3, 4, 12 and 13, with report rows between them. The first
      // row has nothing to be compared with: list_pools is at position 0, which is not greater
      // than the initial `previous` of 0.
      if (i > 0) {
        EXPECT_GT(position, previous);
      }
      previous = position;
    }
  }
  std::multiset<std::string_view> published;
  for (const McpTool& tool : mcp_tools()) published.insert(tool.name);
  EXPECT_EQ(grouped, published);
}

// Each length's first index plus its count gives the next length's first index: 7 bytes starts at
// 0 with 2 names, so 8 starts at 2, and its 5 names put 9 at 7. No name has 26 bytes, so 26 and 27
// both start at 110, and the last 2 names bring the total to 112. Adding or renaming a tool shifts
// the entries for longer names.
TEST(McpToolTable, FirstKeyIndexMatchesTheNameLengths) {
  // length -> first index, and the number of names of that length
  const std::map<size_t, std::pair<uint32_t, size_t>> expected = {
      {7, {0, 2}},    {8, {2, 5}},    {9, {7, 3}},    {10, {10, 9}},  {11, {19, 10}},
      {12, {29, 7}},  {13, {36, 14}}, {14, {50, 8}},  {15, {58, 14}}, {16, {72, 10}},
      {17, {82, 8}},  {18, {90, 6}},  {19, {96, 5}},  {20, {101, 1}}, {21, {102, 2}},
      {22, {104, 3}}, {23, {107, 1}}, {24, {108, 1}}, {25, {109, 1}}, {26, {110, 0}},
      {27, {110, 2}},
  };
  auto first = mcp_tool_first_index();
  // No name is shorter than 7 bytes, so these entries keep the running index at its start, 0.
  for (size_t len = 0; len < 7; ++len) EXPECT_EQ(first[len], 0u) << len;
  for (const auto& [len, row] : expected) {
    SCOPED_TRACE(len);
    EXPECT_EQ(first[len], row.first);
    size_t count = 0;
    // Counted by scanning all the keys rather than by subtracting neighbouring first indexes, so
    // the count does not depend on the index being tested.
    for (auto key : mcp_tool_keys()) count += key.size() == len ? 1 : 0;
    EXPECT_EQ(count, row.second);
  }
  // The keys are the tools' names, shortest first.
  std::multiset<std::string_view> keys(mcp_tool_keys().begin(), mcp_tool_keys().end());
  std::multiset<std::string_view> names;
  for (const auto& tool : mcp_tools()) names.insert(tool.name);
  EXPECT_EQ(keys, names);
  // find_mcp_tool starts at the first index for the name's length and gives up at the first key of
  // another length, so a key outside its length's stretch could not be found. Only lengths are
  // compared here; names of equal length pass in any order.
  EXPECT_TRUE(std::is_sorted(mcp_tool_keys().begin(), mcp_tool_keys().end(),
                             [](auto a, auto b) { return a.size() < b.size(); }));
}

TEST(McpToolTable, LookupMatchesWholeNamesOnly) {
  for (const auto& tool : mcp_tools()) {
    EXPECT_EQ(find_mcp_tool(tool.name), tool.handler) << tool.name;
    // Needed beside the comparison above: a table row left empty has an empty name and a null
    // handler, and the lookup also answers null for an empty name, so the two would agree.
    EXPECT_NE(tool.handler, nullptr) << tool.name;
  }
  // The loop compares the table with itself; these lines tie names to the actual handler
  // functions. They include both ends of the permitted range, 7 bytes (explain) and 27 bytes (the
  // two authority transfer tools).
  EXPECT_EQ(find_mcp_tool("get_pool"), &tool_get_pool);
  EXPECT_EQ(find_mcp_tool("get_slot"), &tool_get_slot);
  EXPECT_EQ(find_mcp_tool("explain"), &tool_explain);
  EXPECT_EQ(find_mcp_tool("transfer_registry_authority"), &tool_transfer_registry_authority);
  EXPECT_EQ(find_mcp_tool("complete_authority_transfer"), &tool_complete_authority_transfer);
  // Near misses for each way out of the lookup. "lock_l" and the empty string are under 7 bytes
  // and the last "complete_" entry is 28, so the length check refuses them. "get_poo" has a valid
  // length but matches neither 7-byte name. The two 26-byte entries start at index 110, where the
  // key has 27 bytes, and stop at once. The last entry is built with an explicit length of 9, so
  // its trailing NUL counts as part of the name.
  const std::vector<std::string> unknown = {
      "Get_pool",
      "get_pool ",
      " get_pool",
      "get_poo",
      "get_slots",
      "lock_l",
      "",
      "explainx",
      "EXPLAIN",
      std::string(26, 'a'),
      "get_pool_circuit_breakers_",
      "complete_authority_transfer_",
      std::string("get_slot\0", 9),
  };
  for (const auto& name : unknown) {
    EXPECT_EQ(find_mcp_tool(name), nullptr) << "[" << name << "]";
  }
}

TEST(McpToolList, IsOneLineOf112ToolObjects) {
  const std::string& text = mcp_tool_list_document();
  // The reply that carries this document is a single line ended by a newline, so a newline inside
  // the document would cut the message in two.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_TRUE(document().is_array());
  ASSERT_EQ(document().size(), kMcpToolCount);
  for (size_t i = 0; i < kMcpToolCount; ++i) {
    const Json& t = document()[i];
    SCOPED_TRACE(kDocumentOrder[i]);
    EXPECT_EQ(t["name"], kDocumentOrder[i]);
    // Exactly three members, so an extra one fails even though the checks around it look only at
    // the expected names.
    EXPECT_EQ(t.size(), 3u);
    EXPECT_TRUE(t["description"].is_string() && !t["description"].get<std::string>().empty());
  }
  // Members in the order name, description, inputSchema.
  EXPECT_TRUE(text.starts_with(R"([{"name":"list_pools","description":"List Velmor AMM pools)"));
  // This text runs from the quote that closes a description to the start of a schema. With the
  // opening checked above, it fixes the order of the members, which looking them up by name in the
  // parsed objects cannot show.
  EXPECT_NE(text.find(R"(","inputSchema":{"type":"object","properties":{)"), std::string::npos);
}

TEST(McpToolList, SchemasAreObjectsWhoseRequiredArgumentsAreDeclared) {
  const std::set<std::string> allowed_types = {"string", "integer", "boolean", "array"};
  for (const auto& t : document()) {
    const std::string name = t["name"];
    SCOPED_TRACE(name);
    const Json& schema = t["inputSchema"];
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema["type"], "object");
    ASSERT_TRUE(schema["properties"].is_object());
    for (const auto& [prop, s] : schema["properties"].items()) {
      SCOPED_TRACE(prop);
      ASSERT_TRUE(s.contains("type"));
      EXPECT_TRUE(allowed_types.contains(s["type"].get<std::string>()));
      // An array argument must also say what its elements are; the type alone is not enough.
      if (s["type"] == "array") {
        EXPECT_TRUE(s["items"].is_object() && s["items"].contains("type"));
      }
    }
    if (schema.contains("required")) {
      ASSERT_TRUE(schema["required"].is_array());
      // A tool with nothing required leaves the member out instead of publishing an empty list.
      // The test of tools without required arguments relies on this, since it looks only for the
      // member's absence.
      EXPECT_FALSE(schema["required"].empty());
      for (const auto& r : schema["required"]) {
        EXPECT_TRUE(schema["properties"].contains(r.get<std::string>())) << r;
      }
    }
  }
}

TEST(McpToolList, TransactionToolsDeclareKeypairAndDryRun) {
  for (size_t i = 0; i < kMcpToolCount; ++i) {
    const Json& props = document()[i]["inputSchema"]["properties"];
    SCOPED_TRACE(kDocumentOrder[i]);
    // Query tools must not offer either argument, so a transaction tool placed among the first 37
    // fails here, as does a query tool placed after them.
    if (i < kQueryTools) {
      EXPECT_FALSE(props.contains("keypair"));
      EXPECT_FALSE(props.contains("dry_run"));
      continue;
    }
    ASSERT_TRUE(props.contains("keypair"));
    EXPECT_EQ(props["keypair"]["type"], "string");
    ASSERT_TRUE(props.contains("dry_run"));
    EXPECT_EQ(props["dry_run"]["type"], "boolean");
    EXPECT_EQ(props["dry_run"]["default"], false);
    // The empty array stands in for tools that publish no required list, such as init_vpool_global
    // and init_registry. The value is a temporary, kept alive by the const reference.
    const Json& required = document()[i]["inputSchema"].value("required", Json::array());
    // A key pair must stay optional in the schema: the refusal texts of many tools name the
    // VELMOR_KEYPAIR variable as the other way to supply it.
    EXPECT_EQ(std::count(required.begin(), required.end(), "keypair"), 0);
  }
  // Whole property objects are compared here, so an added or missing member fails as well as a
  // changed text. The wording for "keypair" differs between tools, which is why further ones are
  // quoted below.
  EXPECT_EQ(tool_object("execute_swap")["inputSchema"]["properties"]["keypair"],
            Json::parse(R"({"type":"string","description":"Path to keypair JSON file"})"));
  EXPECT_EQ(
      tool_object("execute_swap")["inputSchema"]["properties"]["dry_run"],
      Json::parse(
          R"({"type":"boolean","description":"Simulate only, don't execute","default":false})"));
  EXPECT_EQ(tool_object("create_pool")["inputSchema"]["properties"]["keypair"]["description"],
            "Path to keypair JSON");
  EXPECT_EQ(
      tool_object(
          "complete_authority_transfer")["inputSchema"]["properties"]["keypair"]["description"],
      "New authority keypair");
}

TEST(McpToolList, ToolsWithoutRequiredArgumentsAreTheOptionalOnes) {
  const std::set<std::string> expected = {"list_pools",
                                          "list_npools",
                                          "list_farms",
                                          "list_vpools",
                                          "get_vpool_stats",
                                          "list_lotteries",
                                          "list_registered_pools",
                                          "list_migrations",
                                          "get_balance",
                                          "get_lp_positions",
                                          "get_portfolio",
                                          "get_slot",
                                          "get_config",
                                          "list_known_tokens",
                                          "get_program_info",
                                          "init_vpool_global",
                                          "init_registry"};
  // The sets are compared whole, so the test fails both when a listed tool gains a required
  // argument and when an unlisted one loses its last. Two of the names, init_vpool_global and
  // init_registry, are transaction tools; the other 15 are queries.
  std::set<std::string> without;
  for (const auto& t : document()) {
    if (!t["inputSchema"].contains("required")) without.insert(t["name"].get<std::string>());
  }
  EXPECT_EQ(without, expected);
}

TEST(McpToolList, SchemasPublishWhatTheHandlersRead) {
  struct Case {
    std::string tool;
    std::string property;
    std::string schema;
  };
  // Some of these literals use the R"~( delimiter because the schema text itself contains a
  // closing parenthesis followed by a quote, as in "max 50)", which would end a plain raw string
  // early.
  const std::vector<Case> cases = {
      {"list_pools", "limit",
       R"~({"type":"integer","description":"Max pools to return (default 10, max 50)","default":10})~"},
      {"execute_multihop", "pools",
       R"({"type":"array","description":"Base58 pool addresses in route order","items":{"type":"string"}})"},
      {"get_pool_twap", "window",
       R"~({"type":"string","description":"TWAP window (default: hourly)","enum":["hourly","daily"]})~"},
      {"get_pool_candles", "period",
       R"~({"type":"string","description":"Candle period (default: hourly)","enum":["hourly","daily"]})~"},
      {"get_pool", "address",
       R"({"type":"string","description":"Base58-encoded pool account address"})"},
      {"get_pool_stats", "address", R"({"type":"string","description":"Base58 pool address"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + "." + c.property);
    const Json& props = tool_object(c.tool)["inputSchema"]["properties"];
    ASSERT_TRUE(props.contains(c.property));
    // Both sides are parsed, so spacing does not matter here, but any extra, missing or changed
    // member does.
    EXPECT_EQ(props[c.property], Json::parse(c.schema));
  }
  // The values are compared as JSON arrays, so type and order both count: token_index offers the
  // numbers 0 and 1, not strings. The boolean argument tests fill a required enum argument with
  // its first value, so the order matters there as well.
  const std::vector<std::pair<std::string, Json>> enums = {
      {"swap_quote", Json::parse(R"({"direction":["0to1","1to0"]})")},
      {"execute_swap", Json::parse(R"({"direction":["0to1","1to0"]})")},
      {"add_liquidity_single", Json::parse(R"({"token_index":[0,1]})")},
      {"place_order", Json::parse(R"({"order_type":["buy","sell"]})")},
  };
  for (const auto& [tool, e] : enums) {
    for (const auto& [prop, values] : e.items()) {
      EXPECT_EQ(tool_object(tool)["inputSchema"]["properties"][prop]["enum"], values) << tool;
    }
  }
  // Names the handlers do not read are not offered.
  const std::vector<std::pair<std::string, std::string>> absent = {
      {"list_pools", "type"},
      {"set_rate_limit", "max_volume"},
      {"list_farms", "pool"},
      {"create_farm", "duration_days"},
      {"lock_lp", "duration_days"},
      {"create_proposal", "proposal_type"},
      {"create_proposal", "description"},
  };
  // Several of these have a counterpart among the readings below: max_vol and not max_volume,
  // duration and not duration_days, prop_type and not proposal_type.
  for (const auto& [tool, prop] : absent) {
    EXPECT_FALSE(tool_object(tool)["inputSchema"]["properties"].contains(prop))
        << tool << "." << prop;
  }
  // The names, kinds and required lists the handlers read.
  struct Reading {
    std::string tool;
    // May be a partial list. Arguments left out are not checked for type: set_circuit_breaker, for
    // one, requires "pool" but does not list it here.
    std::map<std::string, std::string> kinds;
    // Unlike `kinds`, the complete list in published order, because it is compared whole with the
    // schema's own.
    std::vector<std::string> required;
  };
  // An argument can have a kind without being required. mint_cl_position takes cl_pool or pool, so
  // both are typed and neither is in its required list; the choice between them is stated only in
  // the description, checked further down.
  const std::vector<Reading> readings = {
      {"execute_swap",
       {{"pool", "string"},
        {"direction", "string"},
        {"amount", "integer"},
        {"min_out", "integer"},
        {"slippage_bps", "integer"}},
       {"pool", "direction", "amount"}},
      {"set_rate_limit",
       {{"pool", "string"}, {"max_vol", "integer"}, {"max_swaps", "integer"}},
       {"pool", "max_vol", "max_swaps"}},
      {"set_circuit_breaker",
       {{"price_dev_bps", "integer"},
        {"volume_mult", "integer"},
        {"cooldown_slots", "integer"},
        {"auto_resume_slots", "integer"}},
       {"pool", "price_dev_bps", "volume_mult", "cooldown_slots", "auto_resume_slots"}},
      {"create_npool", {{"mints", "array"}, {"amp", "integer"}}, {"mints", "amp"}},
      {"add_liquidity_npool", {{"amounts", "array"}}, {"pool", "amounts"}},
      {"remove_liquidity_npool", {{"min_amounts", "array"}}, {"pool", "lp_amount"}},
      {"create_farm",
       {{"duration", "integer"}},
       {"pool", "reward_mint", "reward_rate", "duration"}},
      {"lock_lp", {{"duration", "integer"}}, {"farm", "amount", "duration"}},
      {"create_proposal", {{"prop_type", "integer"}}, {"pool", "prop_type", "value"}},
      {"create_vpool",
       {{"total_supply", "integer"},
        {"base_price", "integer"},
        {"slope", "integer"},
        {"uri", "string"}},
       {"name", "symbol", "total_supply", "base_price", "slope"}},
      {"execute_multihop", {{"directions", "array"}}, {"pools", "directions", "amount"}},
      {"create_migration", {{"params", "array"}}, {"old_mint", "new_mint", "mig_type"}},
      {"get_vpool", {{"slot", "integer"}}, {"slot"}},
      {"transfer_registry_authority", {{"step", "integer"}, {"new_authority", "string"}}, {"step"}},
      {"mint_cl_position",
       {{"cl_pool", "string"}, {"pool", "string"}},
       {"tick_lower", "tick_upper", "amount0", "amount1"}},
      {"explain", {{"topic", "string"}}, {"topic"}},
      {"derive_ata", {{"wallet", "string"}, {"mint", "string"}}, {"wallet", "mint"}},
  };
  for (const auto& r : readings) {
    SCOPED_TRACE(r.tool);
    const Json& schema = tool_object(r.tool)["inputSchema"];
    for (const auto& [prop, kind] : r.kinds) {
      EXPECT_EQ(schema["properties"][prop]["type"], kind) << prop;
    }
    EXPECT_EQ(schema["required"], Json(r.required));
  }
  // Where a handler takes one of two arguments, the description says so (a schema combinator
  // would make common clients refuse the whole list).
  EXPECT_NE(tool_object("mint_cl_position")["description"].get<std::string>().find(
                "cl_pool or as pool: one of the two is required"),
            std::string::npos);
  EXPECT_NE(tool_object("execute_flash_loan")["description"].get<std::string>().find(
                "At least one of amount0 and amount1 is required"),
            std::string::npos);
  // Tools that take no arguments still publish an empty "properties" object. Other tests index
  // that member on every tool without first asking whether it is there.
  for (const auto& name : {"get_slot", "get_config", "list_known_tokens", "get_program_info"}) {
    EXPECT_EQ(tool_object(name)["inputSchema"], Json::parse(R"({"type":"object","properties":{}})"))
        << name;
  }
}

// Covers a chosen part of the tools; the golden document holds the rest. The comparison is made on
// the decoded text, so JSON escaping plays no part, but the characters must match exactly,
// including the long dash in derive_pool_pda.
TEST(McpToolList, QuotedDescriptionsAreExact) {
  const std::map<std::string, std::string> quoted = {
      {"list_pools",
       "List Velmor AMM pools on Solana sorted by TVL. Returns pool addresses, token pairs, type "
       "(stable/volatile), fees, and balances."},
      {"get_pool",
       "Get detailed information about a specific Velmor pool including balances, fees, "
       "amplification, LP supply, trade stats, and candle data."},
      {"swap_quote",
       "Get a price quote for swapping tokens through a Velmor pool. Does NOT execute. Returns "
       "expected output, price, slippage, and price impact."},
      {"derive_pool_pda",
       "Derive the pool PDA address from a token mint. No RPC call needed — pure math."},
      {"explain",
       "Explain a DeFi concept: il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, "
       "governance."},
      {"get_config", "Get current MCP server config: network, RPC endpoint, program ID."},
      {"execute_swap", "Execute a token swap through a Velmor pool. Requires keypair."},
      {"create_pool", "Create a new 2-token Velmor pool. Requires pool authority keypair."},
      {"get_slot", "Get the current Solana slot number."},
      {"list_known_tokens",
       "List all known token symbols with decimals and mint addresses (SOL, USDC, USDT, etc.)."},
      {"get_program_info", "Get Velmor program account info: executable, data size, owner."},
      {"get_pool_stats",
       "Get trading statistics for a pool: trade count, volume sum, price range, current amp, and "
       "volume tracking."},
      {"get_pool_twap", "Get time-weighted average price from on-chain candle data."},
      {"get_pool_candles",
       "Get on-chain OHLCV candle data (24 hourly or 7 daily). Delta-encoded, read in circular "
       "buffer order."},
      {"get_pool_circuit_breaker",
       "Get circuit breaker configuration and status from pool's bloom field."},
      {"get_pool_rate_limit",
       "Get rate limiting configuration from pool's bloom field. Shows max volume/swaps per "
       "epoch."},
      {"get_pool_oracle", "Get oracle (Pyth/Switchboard) configuration from pool's bloom field."},
      {"get_pool_authority", "Get pool authority and pending authority transfer info."},
      {"find_pool",
       "Find a pool by its two token mints. Searches both orderings (mint0/mint1 and "
       "mint1/mint0)."},
      {"get_npool", "Get detailed info about an N-token pool including all token balances."},
      {"list_npools", "List N-token pools (2-8 tokens per pool, 2048 byte accounts)."},
  };
  for (const auto& [name, description] : quoted) {
    EXPECT_EQ(tool_object(name)["description"], description) << name;
  }
}

// The published list, byte for byte: every name, description and schema in document order, and the
// reply line that carries it. The file holds the document and a final newline.
TEST(McpToolList, IsTheGoldenDocumentByteForByte) {
  // VMR_SOURCE_DIR expands to a string literal that the compiler joins to the path, so the file is
  // found in the source tree whatever directory the test is started from.
  const std::string golden =
      vmr::testing::read_file(VMR_SOURCE_DIR "/src/mcp/testdata/tools_list.json");
  // Asserted before the last character is cut off: an empty file fails here, so size() - 1 below
  // cannot wrap around.
  ASSERT_TRUE(golden.ends_with('\n'));
  // Within this test the local name hides the document() helper, so the comparisons below use the
  // file's text and not the parsed list.
  const std::string document = golden.substr(0, golden.size() - 1);
  EXPECT_EQ(mcp_tool_list_document(), document);
  // A numeric id must come back in the reply as the number 7, without quotes. It is passed by
  // address, so it has to be a named value.
  const Json id = 7;
  EXPECT_EQ(mcp_tools_list_line(&id),
            R"({"jsonrpc":"2.0","id":7,"result":{"tools":)" + document + "}}\n");
}

// Clients backed by the common model APIs refuse the whole tool list when any input schema
// combines schemas at its top level; every schema is a plain object of properties.
TEST(McpToolList, NoSchemaCombinesSchemasAtItsTopLevel) {
  const Json tools = Json::parse(mcp_tool_list_document());
  ASSERT_EQ(tools.size(), kDocumentOrder.size());
  for (const Json& tool : tools) {
    SCOPED_TRACE(tool["name"].get<std::string>());
    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    EXPECT_TRUE(schema["properties"].is_object());
    // Only the schema's own members are examined; a combinator nested inside a single property
    // would not be noticed here.
    for (const char* combinator : {"anyOf", "oneOf", "allOf"}) {
      EXPECT_FALSE(schema.contains(combinator)) << combinator;
    }
  }
}

TEST(McpToolTable, ToolsNotBuiltYetSaySo) {
  // The handler ignores both of its parameters, so the endpoint is not contacted and null
  // arguments are acceptable.
  auto reply = tool_not_available(endpoint_at("http://127.0.0.1:1"), nullptr);
  // The text must arrive as the call's value, as a working tool's reply would. The assertion also
  // guards the dereference on the next line.
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, kToolNotAvailableText);
}

}  // namespace
}  // namespace vmr::mcp
