// The farm tools: their instruction variants to exact bytes, their replies against the local node
// (exact texts, every refusal), and one dry run and one real send of each transaction tool as the
// node recorded it.
#include "mcp/tools_farm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/tool_table.hpp"
#include "pool/instructions_test_fixture.hpp"
#include "protocol/farm/addresses.hpp"
#include "protocol/farm/instructions.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::mcp {
namespace {

using vmr::testing::ExpectedAccount;
using vmr::testing::fixture_key;
using vmr::testing::LocalNode;
using vmr::testing::LoggedAccount;
using vmr::testing::test_key;

using testing::b58;

// ---- Builders ---------------------------------------------------------------------------------

TEST(FarmToolInstructions, MatchTheirLayouts) {
  using vmr::testing::kPayer;
  using vmr::testing::kPool;
  using vmr::testing::kProgram;
  using vmr::testing::kUserLp;
  // Each key has its own fill byte, so two accounts in the wrong order cannot compare equal.
  const Pubkey farm = test_key(0x21), mint = test_key(0x22), position = test_key(0x25),
               vault = test_key(0x23);
  // Shared by the stake and unstake cases, which pins down that the two lists are the same.
  const std::vector<ExpectedAccount> staking = {{position, "w"}, {farm, "w"},
                                                {kUserLp, "w"},  {vault, "w"},
                                                {kPayer, "s"},   {kTokenProgramId, "-"}};
  // Used by the lock and claim unlocked cases. It ends in the System program where the staking
  // list ends in the Token program.
  const std::vector<ExpectedAccount> locking = {
      {position, "w"}, {farm, "w"}, {kPayer, "s"}, {kSystemProgramId, "-"}};
  // Expected data is written out as hex instead of being built with the production helpers, so a
  // change in tag, field order or byte order shows up. In the create case, 40420F is 1,000,000,
  // 00F15365 is 1,700,000,000 and 007E7B65 is 1,702,592,000, each lowest byte first and padded to
  // 8 bytes.
  const vmr::testing::IxCase cases[] = {
      {"create: the new farm signs, the payer signs without being writable",
       [&](Instruction& ix) {
         // The end lies 2,592,000 seconds, or 30 days, after the start, so swapped times would
         // change the bytes.
         tool_create_farm_ix(ix, kProgram, farm, kPool, mint, kPayer, 1'000'000, 1'700'000'000,
                             1'702'592'000);
       },
       {{farm, "sw"}, {kPool, "-"}, {mint, "-"}, {kPayer, "s"}, {kSystemProgramId, "-"}},
       "5C3D1A2F8E0C7B6D40420F000000000000F1536500000000007E7B6500000000"},
      {"stake: the amount alone after the tag",
       [&](Instruction& ix) {
         tool_farm_stake_ix(ix, kProgram, position, farm, kUserLp, vault, kPayer, 1'000'000'000);
       },
       staking, "F7E2B9C3A7E1D4F800CA9A3B00000000"},
      {"unstake: the stake's accounts under its own tag",
       [&](Instruction& ix) {
         // An amount other than the stake's makes sure the value comes from the argument: 2
         // becomes 02 and seven zero bytes.
         tool_farm_unstake_ix(ix, kProgram, position, farm, kUserLp, vault, kPayer, 2);
       },
       staking, "BCF8344E65BF66410200000000000000"},
      {"lock: the owner signs without being writable",
       [&](Instruction& ix) { tool_farm_lock_ix(ix, kProgram, position, farm, kPayer, 9, 86'400); },
       locking, "EC8C025F0183FBFE09000000000000008051010000000000"},
      {"claim unlocked: the tag alone",
       [&](Instruction& ix) { tool_farm_claim_unlocked_ix(ix, kProgram, position, farm, kPayer); },
       locking, "1E8BE85CF49385CA"},
  };
  vmr::testing::run_ix_cases(cases);
}

TEST(FarmToolAddresses, VaultsAreKeyedByTheFarm) {
  // Arbitrary keys are enough, since the derivation reads nothing from a node.
  const Pubkey program = test_key(0xEE), farm = test_key(1);
  // The seeds are spelled out again here, so a changed text in the production code would move the
  // vaults and fail the comparison.
  const std::string lp_seed = "farmvault", reward_seed = "rewardvault";
  const std::array lp = {PdaSeed::text(lp_seed), PdaSeed::key(farm)};
  const std::array reward = {PdaSeed::text(reward_seed), PdaSeed::key(farm)};
  EXPECT_EQ(derive_tool_farm_lp_vault(program, farm)->address,
            find_program_address(lp, program)->address);
  EXPECT_EQ(derive_tool_farm_reward_vault(program, farm)->address,
            find_program_address(reward, program)->address);
  // For one farm only the text seed separates the vaults; if both used the same text, stakes and
  // rewards would share an address.
  EXPECT_NE(derive_tool_farm_lp_vault(program, farm)->address,
            derive_tool_farm_reward_vault(program, farm)->address);
}

// ---- Schemas ----------------------------------------------------------------------------------

TEST(FarmToolSchemas, PublishWhatTheHandlersRead) {
  // What a tool should publish: its name, the handler behind it, the argument names and the
  // required ones among them.
  struct Row {
    std::string name;
    ToolHandler handler;
    std::vector<std::string> properties;
    std::vector<std::string> required;
  };
  // Written by hand from what the handlers read. The keypair and dry_run arguments belong to the
  // six transaction tools and are required by none of them.
  const std::vector<Row> rows = {
      {"get_farm", tool_get_farm, {"address"}, {"address"}},
      {"list_farms", tool_list_farms, {"limit"}, {}},
      {"get_farm_positions", tool_get_farm_positions, {"wallet"}, {"wallet"}},
      {"create_farm",
       tool_create_farm,
       {"pool", "reward_mint", "reward_rate", "duration", "keypair", "dry_run"},
       {"pool", "reward_mint", "reward_rate", "duration"}},
      {"stake_lp", tool_stake_lp, {"farm", "amount", "keypair", "dry_run"}, {"farm", "amount"}},
      {"unstake_lp", tool_unstake_lp, {"farm", "amount", "keypair", "dry_run"}, {"farm", "amount"}},
      {"claim_farm_rewards", tool_claim_farm_rewards, {"farm", "keypair", "dry_run"}, {"farm"}},
      {"lock_lp",
       tool_lock_lp,
       {"farm", "amount", "duration", "keypair", "dry_run"},
       {"farm", "amount", "duration"}},
      {"claim_unlocked_lp", tool_claim_unlocked_lp, {"farm", "keypair", "dry_run"}, {"farm"}},
  };
  // The full published document is parsed, so this covers the joined schema literals as a client
  // would receive them: a missing comma between pieces would fail here.
  const Json list = Json::parse(mcp_tool_list_document());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lookup by name must lead to the same function, which catches two rows whose handlers
    // were exchanged.
    EXPECT_EQ(find_mcp_tool(row.name), row.handler);
    // Points into the parsed list, which outlives the loop. It stays null when no tool has the
    // name.
    const Json* tool = nullptr;
    for (const Json& t : list) {
      if (t["name"] == row.name) tool = &t;
    }
    // Has to be an ASSERT: the next line dereferences the pointer, and an EXPECT would carry on
    // with null.
    ASSERT_NE(tool, nullptr);
    const Json& schema = (*tool)["inputSchema"];
    std::vector<std::string> properties;
    for (const auto& [key, value] : schema["properties"].items()) properties.push_back(key);
    std::vector<std::string> want = row.properties;
    // Both sides are sorted, so the order of the properties does not matter, only the set of
    // names.
    std::sort(want.begin(), want.end());
    std::sort(properties.begin(), properties.end());
    EXPECT_EQ(properties, want);
    std::vector<std::string> required;
    // A tool without required arguments, such as list_farms, may leave the key out; the list then
    // stays empty and matches the empty row.
    if (schema.contains("required")) required = schema["required"].get<std::vector<std::string>>();
    // Compared unsorted, so the order of the required names has to match as well.
    EXPECT_EQ(required, row.required);
    // The handlers treat a quoted number as missing, so a schema that advertised a string would
    // lead clients into refusals. The presence check comes first because the schema is const, and
    // looking up an absent key in it is not allowed.
    for (const char* integer : {"amount", "duration", "reward_rate", "limit"}) {
      if (schema["properties"].contains(integer)) {
        EXPECT_EQ(schema["properties"][integer]["type"], "integer") << integer;
      }
    }
  }
}

// ---- Against the node -------------------------------------------------------------------------

class FarmToolsTest : public ::testing::Test {
 protected:
  // Fixed addresses on which nothing exists until a test preloads it. Several tests rely on that,
  // for example to get the reply for a missing farm.
  const Pubkey farm = fixture_key(0xF1), pool = fixture_key(0xF2), lp_mint = fixture_key(0xF3);
  const Pubkey reward_mint = fixture_key(0xF4);

  // Gives each test an emptied node, the same owner key, a key file for it and funds. The reset
  // has to come before the airdrop, since it would wipe the balance again.
  void SetUp() override {
    node_.reset();
    // A fixed seed gives the same owner in each run, which makes derived addresses such as the
    // position repeatable.
    std::array<uint8_t, 32> seed{};
    seed.fill(0x3C);
    auto kp = keypair_from_seed(seed);
    owner = kp->public_key;
    keypair_path = vmr::testing::make_temp_dir() + "/owner.json";
    std::string text = "[";
    // Writes the 64 secret key bytes as a JSON array of numbers, the form Solana key files use.
    // The comma goes in front of each number but the first.
    for (size_t i = 0; i < 64; ++i) text += (i ? "," : "") + std::to_string(kp->secret[i]);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a tool opens it.
    std::ofstream(keypair_path) << text << "]";
    // The amount is 5 SOL in lamports. The owner pays the fees of the real sends, so without it
    // they could not land.
    node_.admin("airdrop", R"({"address":")" + b58(owner) + R"(","lamports":5000000000})");
  }

  // Built anew for each call, so a random source that a test puts into seams_ later still reaches
  // the tools.
  McpEndpoint endpoint() const {
    McpEndpoint out{"localhost", node_.url(), default_program_id()};
    out.seams = seams_;
    return out;
  }
  // Puts one account on the node. The owner program can be changed to test foreign accounts, and a
  // second preload at the same address replaces the first.
  void preload(const Pubkey& at, const std::vector<uint8_t>& data,
               const Pubkey& owner_program = default_program_id()) {
    node_.admin("accounts", vmr::testing::node_accounts_json(
                                {vmr::testing::node_account_json(at, owner_program, data)}));
  }
  // The standard farm on the standard pool, whose LP mint is lp_mint.
  void preload_farm_and_pool() {
    // Only the pool and the mint are set; the remaining fields keep the fixture's defaults.
    vmr::testing::FarmFields f;
    f.pool = pool;
    f.reward_mint = reward_mint;
    preload(farm, vmr::testing::farm_account(f).bytes());
    vmr::testing::PoolFields p;
    // Stake and unstake take the LP mint from this account, so it must be the key the tests pass
    // to ata().
    p.lp_mint = lp_mint;
    preload(pool, vmr::testing::pool_account(p).bytes());
  }

  // Calls `handler` with `arguments` (a JSON object text; "keypair" is added when absent).
  std::string call(ToolHandler handler, const std::string& arguments) {
    // A test may name its own keypair to provoke a load failure, so the default path is added only
    // if the key is absent. The query tools receive it too and do not read it.
    Json args = Json::parse(arguments);
    if (!args.contains("keypair")) args["keypair"] = keypair_path;
    auto out = handler(endpoint(), &args);
    // A refusal is an ordinary reply and has a value as well. An empty result would mean that the
    // handler failed with an error instead of a text.
    EXPECT_TRUE(out.has_value());
    return out.value_or("").text;
  }

  // The protocol instructions of every landed send, and how many simulations the node ran.
  std::vector<vmr::testing::LoggedInstruction> landed() {
    return vmr::testing::landed_instructions(node_.log(), true);
  }
  size_t simulations() {
    // The comparison yields 0 or 1, so the sum counts the logged entries of the simulate kind.
    size_t n = 0;
    for (const auto& tx : vmr::testing::parse_node_log(node_.log())) n += tx.kind == "simulate";
    return n;
  }
  // Depends on the owner that SetUp derives, and on the program id that endpoint() hands to the
  // tools.
  Pubkey position() const {
    return derive_user_position_pda(default_program_id(), farm, owner)->address;
  }
  // Uses the Token program as the third part of the derivation, the one the staking instructions
  // name.
  Pubkey ata(const Pubkey& mint) const {
    return derive_ata(owner, mint, kTokenProgramId).value_or(Pubkey{});
  }

  // A dry run simulates and sends nothing; a real send lands one protocol instruction: returns it.
  vmr::testing::LoggedInstruction dry_run_then_send(ToolHandler handler, const std::string& args) {
    // Inserts the flag just before the closing brace, so the arguments must end in one. The comma
    // is left out for the empty object, whose length is 2: {"farm":"x"} becomes
    // {"farm":"x","dry_run":true}.
    std::string with_dry_run = args;
    with_dry_run.insert(with_dry_run.size() - 1,
                        std::string(args.size() > 2 ? "," : "") + R"("dry_run":true)");
    const std::string simulated = call(handler, with_dry_run);
    EXPECT_TRUE(simulated.starts_with("Simulation: WOULD SUCCEED\nCompute Units: ")) << simulated;
    EXPECT_TRUE(simulated.ends_with("Transaction would succeed. Set dry_run=false to execute."));
    // Counts over the whole log, so the node must not have simulated or landed anything since its
    // last reset. A test that uses this helper twice has to reset in between.
    EXPECT_EQ(simulations(), 1u);
    // Checked before the real send, because afterwards a landed entry could no longer be blamed on
    // the dry run.
    EXPECT_TRUE(landed().empty());

    // The same arguments without the flag, which also shows that leaving dry_run out means a real
    // send.
    const std::string sent = call(handler, args);
    EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent;
    EXPECT_TRUE(sent.ends_with("?cluster=custom")) << sent;
    auto ixs = landed();
    EXPECT_EQ(ixs.size(), 1u);
    // The EXPECT above does not stop the test, so an empty list has to be handled here: front() on
    // an empty vector is undefined.
    return ixs.empty() ? vmr::testing::LoggedInstruction{} : ixs.front();
  }

  // One node serves all tests of this fixture, which is why SetUp resets it.
  LocalNode& node_ = LocalNode::instance();
  Pubkey owner{};
  std::string keypair_path;
  Seams seams_;  // the tools' random source: the system's unless a test set one
};

TEST_F(FarmToolsTest, GetFarmReportsTheFarm) {
  vmr::testing::FarmFields f;
  f.pool = pool;
  // The lookup knows this mint, so the reply must show the symbol USDC in place of the first 8
  // characters.
  f.reward_mint = *pubkey_from_base58("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
  f.reward_rate = 250;
  // Chosen so that rounding shows: 1.23456789 LP is printed with six decimals as 1.234568, while
  // the raw figure keeps all its digits.
  f.total_staked = 1'234'567'890;
  f.acc_reward_per_share = 42;
  f.start_time = 1'700'000'000;
  // Far in the future, so the farm counts as ACTIVE against the real clock, which this test leaves
  // in place.
  f.end_time = 4'000'000'000;
  f.last_update = 1'700'000'100;
  preload(farm, vmr::testing::farm_account(f).bytes());
  EXPECT_EQ(call(tool_get_farm, R"({"address":")" + b58(farm) + R"("})"),
            "Farm: " + b58(farm) + "\nStatus: ACTIVE\n\nPool: " + b58(pool) +
                "\nReward Mint: EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v (USDC)\n\n"
                "Reward Rate: 250 per second\nTotal Staked: 1.234568 LP (1234567890 raw)\n"
                "Acc Reward/Share: 42 (scaled 1e12)\n\nStart Time: 1700000000\n"
                "End Time: 4000000000\nLast Update: 1700000100");

  // An unknown reward mint shows its first 8 characters; a past or zero end is ENDED.
  for (int64_t end : {int64_t{0}, int64_t{1'600'000'000}}) {
    f.reward_mint = reward_mint;
    f.end_time = end;
    // Overwrites the farm from the round before, so each pass of the loop sees its own end time.
    preload(farm, vmr::testing::farm_account(f).bytes());
    const std::string text = call(tool_get_farm, R"({"address":")" + b58(farm) + R"("})");
    EXPECT_NE(text.find("\nStatus: ENDED\n"), std::string::npos) << text;
    // The full mint stays in the reply and the short form follows in parentheses.
    EXPECT_NE(text.find("\nReward Mint: " + b58(reward_mint) + " (" +
                        b58(reward_mint).substr(0, 8) + ")\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(FarmToolsTest, GetFarmRefusals) {
  const Pubkey small = fixture_key(0xA1), wrong = fixture_key(0xA2), foreign = fixture_key(0xA3);
  // Cut to 119 bytes, below the minimum size, so the size check answers before the parser is
  // reached.
  preload(small, vmr::testing::farm_account().resize(119).bytes());
  // Full length with one letter of the magic changed, which passes the size check and fails in the
  // parser.
  preload(wrong, vmr::testing::farm_account().text(0, "FARMSWAX").bytes());
  // Valid farm data under the Token program: only the owner is wrong, so the refusal must come
  // from the ownership check.
  preload(foreign, vmr::testing::farm_account().bytes(), kTokenProgramId);
  struct Case {
    std::string args;
    std::string reply;
  };
  // A number as address counts as missing. The text 0OIl consists of the four characters that
  // base58 leaves out, and the key of the farm itself has not been preloaded, which gives the not
  // found reply.
  const std::vector<Case> cases = {
      {R"({})", "Missing required parameter: address"},
      {R"({"address":5})", "Missing required parameter: address"},
      {R"({"address":"0OIl"})", "Invalid farm address."},
      {R"({"address":")" + b58(farm) + R"("})", "Farm not found: " + b58(farm)},
      {R"({"address":")" + b58(small) + R"("})", "Account data too small for a farm."},
      {R"({"address":")" + b58(wrong) + R"("})",
       "Failed to parse farm data (invalid discriminator?)."},
      {R"({"address":")" + b58(foreign) + R"("})", "Account " + b58(foreign) +
                                                       " is not owned by the program " +
                                                       b58(default_program_id()) + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(tool_get_farm, c.args), c.reply);
  }
  // Set after the loop, so that the cases above get genuine answers from the node. It makes the
  // account read itself fail, which must read differently from an account that is not there.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_get_farm, R"({"address":")" + b58(farm) + R"("})"),
            "Failed to fetch farm data from RPC.");
}

TEST_F(FarmToolsTest, ListFarmsRowsAndLimits) {
  // Even an empty listing keeps its heading, with a count of zero above the closing sentence.
  EXPECT_EQ(call(tool_list_farms, "{}"), "Velmor Farms (0 found)\n\nNo farms found.");

  vmr::testing::FarmFields f;
  f.pool = pool;
  f.reward_mint = reward_mint;
  f.reward_rate = 77;
  // Printed with four decimals in the list, so this shows as 2.5000, where get_farm would print
  // six.
  f.total_staked = 2'500'000'000;
  f.end_time = 1;
  preload(farm, vmr::testing::farm_account(f).bytes());
  EXPECT_EQ(call(tool_list_farms, "{}"),
            "Velmor Farms (1 found)\n\n1. [ENDED] Reward: " + b58(reward_mint).substr(0, 8) +
                " | Staked: 2.5000 LP | Rate: 77/s\n   Pool: " + b58(pool) +
                "\n   Address: " + b58(farm) + "\n\n");

  // 60 farms in all: the limit is clamped to 1..50, 10 without one.
  std::vector<std::string> accounts;
  // Adds keys with the numbers 0x10 to 0x4A, which do not touch 0xF1 of the farm already there, so
  // 59 new ones make 60.
  for (uint8_t i = 0; i < 59; ++i) {
    accounts.push_back(vmr::testing::node_account_json(fixture_key(static_cast<uint8_t>(0x10 + i)),
                                                       default_program_id(),
                                                       vmr::testing::farm_account(f).bytes()));
  }
  node_.admin("accounts", vmr::testing::node_accounts_json(accounts));
  // Pairs a limit with the rows it should give: 0 and -3 rise to 1, 500 falls to 50, 7 stays, and
  // a quoted "7" is no integer and falls back to 10.
  struct Case {
    std::string args;
    size_t rows;
  };
  for (const Case& c :
       {Case{"{}", 10}, Case{R"({"limit":0})", 1}, Case{R"({"limit":-3})", 1},
        Case{R"({"limit":500})", 50}, Case{R"({"limit":7})", 7}, Case{R"({"limit":"7"})", 10}}) {
    SCOPED_TRACE(c.args);
    const std::string text = call(tool_list_farms, c.args);
    // The count in the heading stays at 60 for each limit, since it reports what was found and not
    // what is shown.
    EXPECT_TRUE(text.starts_with("Velmor Farms (60 found)\n\n")) << text.substr(0, 80);
    size_t rows = 0;
    // Each row has exactly one address line, so counting these counts the rows. The search resumes
    // one character further on, or it would find the same line forever.
    for (size_t at = text.find("   Address: "); at != std::string::npos;
         at = text.find("   Address: ", at + 1)) {
      ++rows;
    }
    EXPECT_EQ(rows, c.rows);
    // The number of the last row equals the row count, which proves that numbering starts at 1 and
    // has no gaps at the end.
    EXPECT_NE(text.find(std::to_string(c.rows) + ". [ENDED]"), std::string::npos);
  }
}

TEST_F(FarmToolsTest, FarmPositionsOfAWallet) {
  const Pubkey wallet = fixture_key(0xB1);
  const Pubkey locked = fixture_key(0xB2), open = fixture_key(0xB3), other = fixture_key(0xB4);
  // The values are farm, wallet, staked, reward debt and locked until. A lock time of 1 is
  // positive but long past.
  preload(locked, vmr::testing::user_farm_account({farm, wallet, 1'500'000'000, 12, 1}).bytes());
  // Uses the pool's key as its farm merely to have a second address, so that the two rows cannot
  // be mistaken for each other.
  preload(open, vmr::testing::user_farm_account({pool, wallet, 7, 0, 0}).bytes());
  // Belongs to the fixture's owner and not to the wallet asked for, so the owner filter must leave
  // it out; the heading therefore says 2 although three positions exist.
  preload(other, vmr::testing::user_farm_account({farm, owner, 9, 0, 0}).bytes());
  const std::string text = call(tool_get_farm_positions, R"({"wallet":")" + b58(wallet) + R"("})");
  const std::string head = "Farm Positions for " + b58(wallet) + " (2 found)\n\n";
  // A lock counts as LOCKED whenever its time is positive, also long past.
  const std::string locked_row =
      ". Staked: 1.500000 LP (1500000000 raw) | Reward Debt: 12 | LOCKED\n"
      "   Farm: " +
      b58(farm) + "\n   Locked Until: 1\n   Address: " + b58(locked) + "\n\n";
  // A stake of 7 raw units rounds to 0.000000 LP, so the raw figure is what shows it.
  const std::string open_row =
      ". Staked: 0.000000 LP (7 raw) | Reward Debt: 0 | unlocked\n"
      "   Farm: " +
      b58(pool) + "\n   Locked Until: 0\n   Address: " + b58(open) + "\n\n";
  // The node may return the accounts in either order, so the rows are searched for without their
  // numbers instead of comparing the whole text.
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_NE(text.find(locked_row), std::string::npos) << text;
  EXPECT_NE(text.find(open_row), std::string::npos) << text;
  // The 2 stands for the digits of the row numbers 1 and 2. With both rows found above, an equal
  // length leaves no room for a third row or other text.
  EXPECT_EQ(text.size(), head.size() + 2 + locked_row.size() + open_row.size());

  // The farm's key serves as a well-formed wallet address that owns no position.
  EXPECT_EQ(
      call(tool_get_farm_positions, R"({"wallet":")" + b58(farm) + R"("})"),
      "Farm Positions for " + b58(farm) + " (0 found)\n\nNo farm positions found for this wallet.");
  EXPECT_EQ(call(tool_get_farm_positions, "{}"), "Missing required parameter: wallet");
  EXPECT_EQ(call(tool_get_farm_positions, R"({"wallet":"x0"})"), "Invalid wallet address.");
  // This tool lists accounts, so the fault is set on getProgramAccounts and not on getAccountInfo
  // as in the get_farm test.
  node_.admin("faults",
              R"({"method":"getProgramAccounts","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_get_farm_positions, R"({"wallet":")" + b58(wallet) + R"("})"),
            "Failed to fetch farm positions from RPC.");
}

TEST_F(FarmToolsTest, CreateFarmSignsWithAFreshFarmKey) {
  std::array<uint8_t, 32> farm_seed{};
  farm_seed.fill(0x77);
  // Makes the farm key predictable by feeding a known seed to the key generation. The dry run and
  // the send then get the same farm address, which works because the dry run creates nothing. The
  // lambda refers to the local farm_seed, so it must not outlive this test body.
  seams_.random = [&](std::span<uint8_t> seed) { std::ranges::copy(farm_seed, seed.begin()); };
  const Pubkey new_farm = keypair_from_seed(farm_seed)->public_key;

  // The tool reads the real clock, so its start time is known only to lie between this reading and
  // the one after the calls.
  const int64_t before = now_unix_seconds();
  const auto ix = dry_run_then_send(
      tool_create_farm, R"({"pool":")" + b58(pool) + R"(","reward_mint":")" + b58(reward_mint) +
                            R"(","reward_rate":5000,"duration":86400})");
  const int64_t after = now_unix_seconds();
  // Takes the random source out again before farm_seed, which it refers to, goes out of scope.
  seams_.random = {};

  EXPECT_EQ(ix.program, b58(default_program_id()));
  // The builder marks the owner as signer only, yet the node logs it as writable too: the owner
  // pays the fee, and a transaction carries one set of rights per account.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(new_farm), "sw"},
                                                     {b58(pool), "-"},
                                                     {b58(reward_mint), "-"},
                                                     {b58(owner), "sw"},
                                                     {b58(kSystemProgramId), "-"}}));
  // 64 hex characters are the 32 bytes of data. An ASSERT, because the substr calls below would
  // throw on shorter text.
  ASSERT_EQ(ix.data.size(), 64u);
  // The first 16 characters are the tag and the next 16 the reward rate of 5000.
  EXPECT_EQ(ix.data.substr(0, 32), "5c3d1a2f8e0c7b6d" + vmr::testing::le_hex(5000));
  // start = now, end = now + duration
  int64_t start = -1;
  // Tries each second from before to after and keeps the one whose little-endian hex stands in the
  // data. If none matches, start remains -1 and the check below fails.
  for (int64_t t = before; t <= after; ++t) {
    if (ix.data.substr(32, 16) == vmr::testing::le_hex(static_cast<uint64_t>(t))) start = t;
  }
  ASSERT_NE(start, -1) << ix.data;
  // The end must be the start found in the data plus the 86,400 seconds asked for, not a second
  // reading of the clock.
  EXPECT_EQ(ix.data.substr(48), vmr::testing::le_hex(static_cast<uint64_t>(start + 86'400)));
}

TEST_F(FarmToolsTest, CreateFarmRefusals) {
  // The two valid addresses without the braces around them, so that cases can add further
  // arguments.
  const std::string ok =
      R"("pool":")" + b58(pool) + R"(","reward_mint":")" + b58(reward_mint) + R"(")";
  struct Case {
    std::string args;
    std::string reply;
  };
  // The order of the checks is tested too: pool "x" is answered with the missing reward_mint, as
  // addresses are decoded last. The largest int64_t as duration is positive and passes the range
  // check, so it is the addition to the start time that refuses it.
  const std::vector<Case> cases = {
      {R"({})", "Missing required parameter: pool"},
      {R"({"pool":"x"})", "Missing required parameter: reward_mint"},
      {"{" + ok + "}", "Missing required parameter: reward_rate"},
      {"{" + ok + R"(,"reward_rate":1})", "Missing required parameter: duration (seconds)"},
      // The tool reads "duration" in seconds only.
      {"{" + ok + R"(,"reward_rate":1,"duration_days":30})",
       "Missing required parameter: duration (seconds)"},
      {"{" + ok + R"(,"reward_rate":"1","duration":1})", "Missing required parameter: reward_rate"},
      {"{" + ok + R"(,"reward_rate":0,"duration":1})", "reward_rate must be positive."},
      {"{" + ok + R"(,"reward_rate":1,"duration":0})", "duration must be positive (seconds)."},
      {"{" + ok + R"(,"reward_rate":1,"duration":9223372036854775807})",
       "duration is too long (seconds)."},
      {"{" + ok + R"(,"reward_rate":1,"duration":1,"dry_run":"yes"})",
       format_not_boolean("dry_run")},
      {"{" + ok + R"(,"reward_rate":1,"duration":1,"keypair":"/nonexistent/id.json"})",
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {R"({"pool":"0","reward_mint":")" + b58(reward_mint) + R"(","reward_rate":1,"duration":1})",
       "Invalid pool address."},
      {R"({"pool":")" + b58(pool) + R"(","reward_mint":"O","reward_rate":1,"duration":1})",
       "Invalid reward_mint address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(tool_create_farm, c.args), c.reply);
  }
  // None of the refused calls may have reached a simulation or a send, so the log has to be empty.
  EXPECT_TRUE(vmr::testing::parse_node_log(node_.log()).empty());
}

TEST_F(FarmToolsTest, StakeAndUnstakeUseThePoolsLpMint) {
  preload_farm_and_pool();
  const Pubkey vault = derive_tool_farm_lp_vault(default_program_id(), farm)->address;
  // One list for both tools, since they differ only in the data. The owner appears as writable
  // because it pays the fee.
  const std::vector<LoggedAccount> accounts = {
      {b58(position()), "w"}, {b58(farm), "w"},   {b58(ata(lp_mint)), "w"},
      {b58(vault), "w"},      {b58(owner), "sw"}, {b58(kTokenProgramId), "-"}};
  const auto stake =
      dry_run_then_send(tool_stake_lp, R"({"farm":")" + b58(farm) + R"(","amount":1000000000})");
  EXPECT_EQ(stake.accounts, accounts);
  EXPECT_EQ(stake.data, "f7e2b9c3a7e1d4f8" + vmr::testing::le_hex(1'000'000'000));
  // The owner's account of the LP token, not an account "of" the pool's address.
  EXPECT_NE(ata(lp_mint), ata(pool));

  // The helper counts simulations and landed sends from a clean log. The reset also removes the
  // funds and accounts, so these are put back before the second run; the owner's key file is on
  // disk and stays.
  node_.reset();
  node_.admin("airdrop", R"({"address":")" + b58(owner) + R"(","lamports":5000000000})");
  preload_farm_and_pool();
  const auto unstake =
      dry_run_then_send(tool_unstake_lp, R"({"farm":")" + b58(farm) + R"(","amount":3})");
  EXPECT_EQ(unstake.accounts, accounts);
  // The unstake tag with the amount, in the same 16 bytes as the stake.
  EXPECT_EQ(unstake.data, "bcf8344e65bf6641" + vmr::testing::le_hex(3));
}

TEST_F(FarmToolsTest, StakeAndUnstakeRefusals) {
  const Pubkey no_farm = fixture_key(0xA1), bad_farm = fixture_key(0xA2),
               orphan = fixture_key(0xA3), on_npool = fixture_key(0xA4), npool = fixture_key(0xA5);
  // Carries a damaged magic, so the read succeeds and the parser refuses it.
  preload(bad_farm, vmr::testing::farm_account().text(0, "FARMSWAX").bytes());
  vmr::testing::FarmFields f;
  f.pool = fixture_key(0xA6);  // no account there
  // A valid farm whose pool does not exist, which gets past the farm read and fails at the pool
  // read.
  preload(orphan, vmr::testing::farm_account(f).bytes());
  f.pool = npool;
  preload(on_npool, vmr::testing::farm_account(f).bytes());
  // Owned by the program as preload does by default, so the ownership check passes and the reply
  // comes from the pool parser.
  preload(npool, vmr::testing::npool_account().bytes());
  auto with_farm = [](const Pubkey& k) { return R"({"farm":")" + b58(k) + R"(","amount":5})"; };
  // Separate replies per tool, because the texts for an unparsable farm differ.
  struct Case {
    std::string args;
    std::string stake_reply;
    std::string unstake_reply;
  };
  // Farm "x" appears with a bad amount to show that amounts are judged before the address. The
  // case of bad_farm is the one where the two replies are not the same.
  const std::vector<Case> cases = {
      {R"({"amount":5})", "Missing required parameter: farm", "Missing required parameter: farm"},
      {R"({"farm":"x","amount":"5"})", "Missing required parameter: amount",
       "Missing required parameter: amount"},
      {R"({"farm":"x","amount":0})", "amount must be positive.", "amount must be positive."},
      {R"({"farm":"0","amount":5})", "Invalid farm address.", "Invalid farm address."},
      {with_farm(no_farm), "Farm account not found.", "Farm account not found."},
      {with_farm(bad_farm), "Failed to parse farm data (invalid discriminator?).",
       "Failed to parse farm data."},
      {with_farm(orphan), "Farm's pool not found: " + b58(fixture_key(0xA6)),
       "Farm's pool not found: " + b58(fixture_key(0xA6))},
      {with_farm(on_npool), "Farm's pool is not a two-token pool: " + b58(npool),
       "Farm's pool is not a two-token pool: " + b58(npool)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(tool_stake_lp, c.args), c.stake_reply);
    EXPECT_EQ(call(tool_unstake_lp, c.args), c.unstake_reply);
  }
  // All of these calls stop before the instruction is sent or simulated, whichever check refuses
  // them.
  EXPECT_TRUE(vmr::testing::parse_node_log(node_.log()).empty());
}

TEST_F(FarmToolsTest, ClaimRewardsFromTheFarmKeyedVault) {
  preload_farm_and_pool();
  const Pubkey vault = derive_tool_farm_reward_vault(default_program_id(), farm)->address;
  const auto ix = dry_run_then_send(tool_claim_farm_rewards, R"({"farm":")" + b58(farm) + R"("})");
  // The pool is read-only here, and the token account is the owner's account of the reward mint,
  // so neither the LP mint nor the LP vault appears.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(position()), "w"},
                                                     {b58(farm), "w"},
                                                     {b58(pool), "-"},
                                                     {b58(vault), "w"},
                                                     {b58(ata(reward_mint)), "w"},
                                                     {b58(owner), "sw"},
                                                     {b58(kTokenProgramId), "-"}}));
  // Eight bytes, the tag alone: a claim names no amount.
  EXPECT_EQ(ix.data, "9becd6e0b7625707");

  EXPECT_EQ(call(tool_claim_farm_rewards, "{}"), "Missing required parameter: farm");
  EXPECT_EQ(call(tool_claim_farm_rewards, R"({"farm":"0"})"), "Invalid farm address.");
  // The pool's account exists under the right program but is no farm, so the parser refuses it.
  EXPECT_EQ(call(tool_claim_farm_rewards, R"({"farm":")" + b58(pool) + R"("})"),
            "Failed to parse farm data.");
  // No account was preloaded at the LP mint's key; the pool only names it. That gives the not
  // found reply.
  EXPECT_EQ(call(tool_claim_farm_rewards, R"({"farm":")" + b58(lp_mint) + R"("})"),
            "Farm account not found.");
}

TEST_F(FarmToolsTest, LockAndClaimUnlockedNeverReadTheFarm) {
  // No farm account exists: both tools send all the same.
  const std::vector<LoggedAccount> accounts = {
      {b58(position()), "w"}, {b58(farm), "w"}, {b58(owner), "sw"}, {b58(kSystemProgramId), "-"}};
  // The duration is 7 days in seconds. That the send lands without a farm account shows that
  // neither the tool nor the local node asks for one here.
  const auto lock = dry_run_then_send(
      tool_lock_lp, R"({"farm":")" + b58(farm) + R"(","amount":42,"duration":604800})");
  EXPECT_EQ(lock.accounts, accounts);
  EXPECT_EQ(lock.data,
            "ec8c025f0183fbfe" + vmr::testing::le_hex(42) + vmr::testing::le_hex(604'800));

  // Clears the log for the helper's counts. Only the funds are restored, since these tools need no
  // farm or pool account.
  node_.reset();
  node_.admin("airdrop", R"({"address":")" + b58(owner) + R"(","lamports":5000000000})");
  const auto claim =
      dry_run_then_send(tool_claim_unlocked_lp, R"({"farm":")" + b58(farm) + R"("})");
  EXPECT_EQ(claim.accounts, accounts);
  EXPECT_EQ(claim.data, "1e8be85cf49385ca");
}

TEST_F(FarmToolsTest, LockRefusals) {
  const std::string farm_arg = R"("farm":")" + b58(farm) + R"(")";
  struct Case {
    ToolHandler handler;
    std::string args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {tool_lock_lp, R"({"amount":1,"duration":1})", "Missing required parameter: farm"},
      {tool_lock_lp, "{" + farm_arg + R"(,"duration":1})", "Missing required parameter: amount"},
      {tool_lock_lp, "{" + farm_arg + R"(,"amount":1})",
       "Missing required parameter: duration (seconds)"},
      {tool_lock_lp, "{" + farm_arg + R"(,"amount":1,"duration_days":7})",
       "Missing required parameter: duration (seconds)"},
      {tool_lock_lp, "{" + farm_arg + R"(,"amount":0,"duration":1})", "amount must be positive."},
      {tool_lock_lp, "{" + farm_arg + R"(,"amount":1,"duration":-5})",
       "duration must be positive (seconds)."},
      {tool_lock_lp, R"({"farm":"0","amount":1,"duration":1})", "Invalid farm address."},
      {tool_lock_lp, "{" + farm_arg + R"(,"amount":1,"duration":1,"dry_run":1})",
       format_not_boolean("dry_run")},
      {tool_claim_unlocked_lp, "{}", "Missing required parameter: farm"},
      {tool_claim_unlocked_lp, R"({"farm":"0"})", "Invalid farm address."},
      {tool_claim_unlocked_lp, "{" + farm_arg + R"(,"keypair":"/nonexistent/id.json"})",
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(c.handler, c.args), c.reply);
  }
  // As in the other refusal tests, an empty log proves that the node was asked neither to simulate
  // nor to send.
  EXPECT_TRUE(vmr::testing::parse_node_log(node_.log()).empty());
}

}  // namespace
}  // namespace vmr::mcp
