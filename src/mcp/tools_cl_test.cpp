// The concentrated-liquidity tools against the local node: the two reports and their refusals,
// and what each transaction tool sends (accounts, flags and data as the node recorded them).
#include "mcp/tools_cl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/accounts/cl_account.hpp"
#include "core/crypto.hpp"
#include "core/rpc_reads.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::mcp {
namespace {

using vmr::testing::b58;
using vmr::testing::cl_pool_account;
using vmr::testing::cl_position_account;
using vmr::testing::ClPoolFields;
using vmr::testing::ClPositionFields;
using vmr::testing::fixture_key;
using vmr::testing::le_hex;
using vmr::testing::LocalNode;
using vmr::testing::LoggedAccount;
using vmr::testing::LoggedInstruction;
using vmr::testing::LoggedTransaction;
using vmr::testing::make_temp_dir;
using vmr::testing::node_account_json;
using vmr::testing::node_accounts_json;
using vmr::testing::parse_node_log;
using vmr::testing::pool_account;

// Each test starts from one chain of accounts on the node: position names cl_pool, cl_pool names
// pool, and pool holds the mints and vaults. A tool given one address follows these links, so a
// test breaks a single link to reach a single refusal. The node is shared by the tests, so none
// may rely on what another left there.
class McpClToolsTest : public ::testing::Test {
 protected:
  // Serves both as the program the endpoint talks to and as the default owner in preload; the two
  // must agree or the tools refuse the accounts as foreign.
  const Pubkey program = default_program_id();
  const Pubkey pool = fixture_key(0xB1), cl_pool = fixture_key(0xB2), position = fixture_key(0xB3);
  // The pool fixture's mints and vaults.
  const Pubkey mint0 = fixture_key(2), mint1 = fixture_key(3), vault0 = fixture_key(4),
               vault1 = fixture_key(5);

  // The reset must come first, since the airdrop and the preloads below build on an empty node. An
  // ASSERT that fails here keeps the test body from running.
  void SetUp() override {
    node_.reset();
    std::array<uint8_t, 32> seed{};
    // A fixed seed gives the same signer in each run. Tests that fix the seed of a created account
    // use other fill bytes (0x77, 0x78), so the new account cannot land on the signer's address.
    seed.fill(0x41);
    auto kp = keypair_from_seed(seed);
    ASSERT_TRUE(kp.has_value());
    user = kp->public_key;
    keypair_path = make_temp_dir() + "/id.json";
    std::string json = "[";
    // Writes the secret as a JSON array of numbers. Each byte leaves a comma behind it and the
    // last comma is then overwritten: bytes 1 and 2 give "[1,2," and then "[1,2]". An empty secret
    // would lose the opening bracket instead.
    for (uint8_t b : kp->secret) json += std::to_string(b) + ",";
    json.back() = ']';
    FILE* f = std::fopen(keypair_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(json.c_str(), f);
    std::fclose(f);
    // Five SOL, far above the 4,454,400 or 2,672,640 lamports a created account takes from the
    // signer. It also puts a System account at the user's address, which MintRefusals uses as a
    // base pool of the wrong owner.
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":5000000000})");
    preload(pool, pool_account({}).bytes());
    ClPoolFields cl;
    // This link lets a tool get from the CL pool to the mints and vaults; the fixture's own
    // default would not lead to the preloaded pool.
    cl.base_pool = pool;
    preload(cl_pool, cl_pool_account(cl).bytes());
    ClPositionFields p;
    p.cl_pool = cl_pool;
    p.owner = user;
    preload(position, cl_position_account(p).bytes());
  }
  // A null owner stands for the program under test. The pointer is only read during the call, so
  // the address of a local is enough.
  void preload(const Pubkey& at, const std::vector<uint8_t>& data, const Pubkey* owner = nullptr) {
    node_.admin("accounts",
                node_accounts_json({node_account_json(at, owner ? *owner : program, data)}));
  }
  // Built anew for each call, so a change a test makes to seams_ between two calls reaches the
  // next tool.
  McpEndpoint endpoint() const {
    McpEndpoint out{"localhost", node_.url(), program};
    out.seams = seams_;
    return out;
  }

  // Calls `tool` with `arguments` (a JSON object text) and the signer's keypair added.
  std::string call(ToolHandler tool, const std::string& arguments, bool with_keypair = true) {
    // Refusals are expected to arrive as ordinary replies too, so has_value must hold for them as
    // well. Without a value the check fails but the test goes on with an empty text. With
    // with_keypair left true, a "keypair" already in the arguments is replaced.
    Json args = Json::parse(arguments);
    if (with_keypair) args["keypair"] = keypair_path;
    auto reply = tool(endpoint(), &args);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or("").text;
  }

  // The fresh key pair the next created account gets.
  Pubkey fix_fresh_seed(uint8_t fill) {
    // The fill byte is captured by value because the lambda outlives this function. It yields the
    // same seed each time, so a second creation on the node would meet an address already in use;
    // clear seams_.random before creating again.
    seams_.random = [fill](std::span<uint8_t> seed) { std::ranges::fill(seed, fill); };
    std::array<uint8_t, 32> seed{};
    seed.fill(fill);
    // Derives the key from the same seed the tool will draw, so the test knows the new account's
    // address before the tool runs.
    return keypair_from_seed(seed)->public_key;
  }

  // Keeps only sent transactions, in log order. Simulations are logged under another kind, if at
  // all, so an empty result after a dry run shows that nothing was sent.
  std::vector<LoggedTransaction> sends() {
    std::vector<LoggedTransaction> out;
    for (auto& t : parse_node_log(node_.log())) {
      if (t.kind == "send") out.push_back(t);
    }
    return out;
  }

  LocalNode& node_ = LocalNode::instance();
  Pubkey user{};
  std::string keypair_path;
  Seams seams_;  // the tools' random source: the system's unless fix_fresh_seed set one
};

// Accounts are compared in order, with their flags: "s" for signer, "w" for writable, "-" for
// neither. Data is hex, two digits a byte. The checks do not stop at the first mismatch, so one
// run shows which of the three parts differ.
void expect_instruction(const LoggedInstruction& ix, const std::string& program,
                        const std::vector<LoggedAccount>& accounts, const std::string& data) {
  EXPECT_EQ(ix.program, program);
  EXPECT_EQ(ix.accounts, accounts);
  EXPECT_EQ(ix.data, data);
}

TEST_F(McpClToolsTest, ClPoolReport) {
  // The whole text is compared, so a changed label or blank line fails here. The price is the
  // square of the stored root over 10^12: 1000000000000 gives 1.000000. The authority happens to
  // be the same fixture key as mint0, so this line alone would not tell the two apart.
  EXPECT_EQ(call(tool_get_cl_pool, R"({"address":")" + b58(cl_pool) + R"("})", false),
            "Concentrated Liquidity Pool: " + b58(cl_pool) + "\n\nBase Pool: " + b58(pool) +
                "\nAuthority: " + b58(fixture_key(2)) +
                "\nInitialized: yes\n\nTick Range: [-100, 200]\nCurrent Tick: 50\n"
                "Sqrt Price: 1000000000000 (Q64.64)\nPrice: 1.000000\nLiquidity: 777\n\n"
                "Fee Growth:\n  Token 0: 3\n  Token 1: 4");
  // sqrt price 1.5 x 10^12 squares to 2.25; not initialised.
  ClPoolFields f;
  f.sqrt_price = 1'500'000'000'000;
  f.initialized = 0;
  // 112 bytes is the shortest CL pool the report accepts; ReportsRefuseWhatIsNotThere has 111
  // refused.
  preload(fixture_key(0xC1), cl_pool_account(f, 112).bytes());
  const std::string report =
      call(tool_get_cl_pool, R"({"address":")" + b58(fixture_key(0xC1)) + R"("})", false);
  // The line breaks in the searched texts pin whole lines, so a longer number that merely contains
  // 2.250000 would not match.
  EXPECT_NE(report.find("\nInitialized: no\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nPrice: 2.250000\n"), std::string::npos) << report;
}

TEST_F(McpClToolsTest, ClPositionReport) {
  // The fixture's ticks span the full signed 16-bit range, so the width 32767 - (-32768) = 65535
  // does not fit in that type and has to be computed in a wider one.
  EXPECT_EQ(call(tool_get_cl_position, R"({"address":")" + b58(position) + R"("})", false),
            "CL Position: " + b58(position) + "\n\nOwner: " + b58(user) +
                "\nCL Pool: " + b58(cl_pool) +
                "\n\nTick Range: [-32768, 32767] (width: 65535)\nLiquidity: 888\n\n"
                "Fee Snapshots:\n  Inside 0: 5\n  Inside 1: 6\n\nTokens Owed:\n  Token 0: 7\n"
                "  Token 1: 8\n\nCreated At: 1700000123");
}

// Each account is wrong in one respect, so the reply shows which check caught it: absence, owner,
// size or leading bytes.
TEST_F(McpClToolsTest, ReportsRefuseWhatIsNotThere) {
  const Pubkey short_pool = fixture_key(0xC2), wrong_magic = fixture_key(0xC3),
               foreign = fixture_key(0xC4), absent = fixture_key(0xC5);
  preload(short_pool, cl_pool_account({}, 111).bytes());
  // At 256 bytes the account passes the size check, which leaves the overwritten first eight bytes
  // as the reason for refusal.
  preload(wrong_magic, cl_position_account({}, 256).text(0, "CLPOOL!?").bytes());
  const Pubkey system = kSystemProgramId;
  // The data is a valid CL pool and only the owner differs, so a tool that skipped the owner check
  // would print a report here.
  preload(foreign, cl_pool_account({}).bytes(), &system);
  struct Row {
    ToolHandler tool;
    std::string arguments;
    std::string reply;
  };
  const std::vector<Row> rows = {
      {tool_get_cl_pool, "{}", "Missing required parameter: address"},
      {tool_get_cl_pool, R"({"address":7})", "Missing required parameter: address"},
      {tool_get_cl_pool, R"({"address":"0OIl"})", "Invalid CL pool address."},
      {tool_get_cl_pool, R"({"address":")" + b58(absent) + R"("})",
       "CL pool not found: " + b58(absent)},
      {tool_get_cl_pool, R"({"address":")" + b58(short_pool) + R"("})",
       "Account data too small for a CL pool."},
      {tool_get_cl_pool, R"({"address":")" + b58(wrong_magic) + R"("})",
       "Failed to parse CL pool data (invalid discriminator?)."},
      {tool_get_cl_pool, R"({"address":")" + b58(foreign) + R"("})",
       format_not_program_account(foreign, program)},
      {tool_get_cl_position, "{}", "Missing required parameter: address"},
      {tool_get_cl_position, R"({"address":"xyz!"})", "Invalid CL position address."},
      {tool_get_cl_position, R"({"address":")" + b58(absent) + R"("})",
       "CL position not found: " + b58(absent)},
      {tool_get_cl_position, R"({"address":")" + b58(short_pool) + R"("})",
       "Account data too small for a CL position."},
      {tool_get_cl_position, R"({"address":")" + b58(cl_pool) + R"("})",
       "Failed to parse CL position data (invalid discriminator?)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arguments);
    EXPECT_EQ(call(r.tool, r.arguments, false), r.reply);
  }
  // Set after the table so that it cannot hit a row's read. A node error must be reported as a
  // failed fetch and not as an absent account; it is set again before the second tool is called.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_get_cl_pool, R"({"address":")" + b58(cl_pool) + R"("})", false),
            "Failed to fetch CL pool data from RPC.");
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_get_cl_position, R"({"address":")" + b58(position) + R"("})", false),
            "Failed to fetch CL position data from RPC.");
}

TEST_F(McpClToolsTest, InitCreatesTheStateAccountAndSendsInit) {
  // The dry run and the real send below use the same new address. That works only because a
  // simulation leaves no account behind; otherwise the second call would find the address taken.
  const Pubkey state = fix_fresh_seed(0x77);
  const std::string dry =
      call(tool_init_cl_pool, R"({"pool":")" + b58(pool) + R"(","dry_run":true})");
  EXPECT_TRUE(dry.starts_with("Simulation: WOULD SUCCEED\n")) << dry;
  EXPECT_TRUE(sends().empty());

  const std::string sent = call(tool_init_cl_pool, R"({"pool":")" + b58(pool) + R"("})");
  EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n")) << sent;
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  // Creation has to be the first instruction, since init writes to the account it makes. Its
  // lamports follow the standard rate: (512 + 128) bytes x 6,960 = 4,454,400.
  ASSERT_EQ(txs[0].instructions.size(), 2u);
  // CreateAccount: u32 0, 4,454,400 lamports, 512 bytes, owned by the program.
  expect_instruction(txs[0].instructions[0], b58(kSystemProgramId),
                     {{b58(user), "sw"}, {b58(state), "sw"}},
                     "00000000" + le_hex(4'454'400) + le_hex(512) + hex_encode(program.bytes));
  // The data is eight bytes with no arguments after them. The state account is marked as signer
  // here too: its own key must sign for the creation, and a Solana message keeps one set of flags
  // per account.
  expect_instruction(
      txs[0].instructions[1], b58(program),
      {{b58(pool), "w"}, {b58(state), "sw"}, {b58(user), "sw"}, {b58(kSystemProgramId), "-"}},
      "01016c6f6f706c63");
  // The account really exists now: the runtime ran the creation.
  RpcClient client{node_.url()};
  auto created = rpc_get_account_info_default(client, state);
  // Two different failures are ruled out: the outer value is missing when the request fails, the
  // inner one when no account is there.
  ASSERT_TRUE(created.has_value() && created->has_value());
  EXPECT_EQ((*created)->data.size(), 512u);
  EXPECT_EQ((*created)->owner, program);

  // The pool is not read and the signer not compared with its authority (a fresh random state
  // account: the fixed one exists now).
  seams_.random = {};
  // Nothing is preloaded at this key, so a tool that looked the pool up would refuse instead of
  // simulating.
  EXPECT_TRUE(
      call(tool_init_cl_pool, R"({"pool":")" + b58(fixture_key(0xD0)) + R"(","dry_run":true})")
          .starts_with("Simulation: WOULD SUCCEED"));
}

TEST_F(McpClToolsTest, MintCreatesAPositionAccountAndSendsMint) {
  // The position's address has to be known in advance because it appears in both instructions
  // checked below. The CL pool is passed under the name "pool", which the tool accepts when
  // "cl_pool" is absent.
  const Pubkey fresh = fix_fresh_seed(0x78);
  // Ticks travel as the low 32 bits: 2^32 and 2^32 + 1 pass the ordering test as 0 and 1.
  const std::string sent = call(tool_mint_cl_position, R"({"pool":")" + b58(cl_pool) +
                                                           R"(","tick_lower":4294967296,)"
                                                           R"("tick_upper":4294967297,)"
                                                           R"("amount0":1000,"amount1":2000})");
  EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n")) << sent;
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  ASSERT_EQ(txs[0].instructions.size(), 2u);
  // The same rate as for the state account: (256 + 128) bytes x 6,960 = 2,672,640 lamports.
  expect_instruction(txs[0].instructions[0], b58(kSystemProgramId),
                     {{b58(user), "sw"}, {b58(fresh), "sw"}},
                     "00000000" + le_hex(2'672'640) + le_hex(256) + hex_encode(program.bytes));
  // The signer's token accounts are derived from wallet and mint. No account is preloaded at these
  // addresses, so the tool must not depend on finding one there.
  const Pubkey user0 = derive_ata(user, mint0, kTokenProgramId).value();
  const Pubkey user1 = derive_ata(user, mint1, kTokenProgramId).value();
  // The vaults and mints are reached through the CL pool's base pool. After eight leading bytes
  // the data holds two 4-byte ticks and four 8-byte values, 1000, 2000, 0 and 0: 48 bytes in all.
  // The order of accounts and fields is part of what the program reads, so a swap must fail here.
  expect_instruction(txs[0].instructions[1], b58(program),
                     {{b58(pool), "w"},
                      {b58(cl_pool), "w"},
                      {b58(fresh), "sw"},
                      {b58(vault0), "w"},
                      {b58(vault1), "w"},
                      {b58(user0), "w"},
                      {b58(user1), "w"},
                      {b58(user), "sw"},
                      {b58(kTokenProgramId), "-"}},
                     "0101746e696d6c63" + le_hex(0, 4) + le_hex(1, 4) + le_hex(1000) +
                         le_hex(2000) + le_hex(0) + le_hex(0));
}

TEST_F(McpClToolsTest, MintPrefersClPoolAndCreatesAFreshPositionEachTime) {
  // The system's random source is needed: with a fixed seed the second mint would try to create
  // the first one's account again.
  seams_.random = {};
  // No account exists at the key given as "pool", so a tool that preferred it would answer that
  // the CL pool was not found.
  const std::string args = R"({"cl_pool":")" + b58(cl_pool) + R"(","pool":")" +
                           b58(fixture_key(0xEE)) +
                           R"(","tick_lower":-5,"tick_upper":5,"amount0":1,"amount1":1})";
  EXPECT_TRUE(call(tool_mint_cl_position, args).starts_with("Transaction CONFIRMED"));
  EXPECT_TRUE(call(tool_mint_cl_position, args).starts_with("Transaction CONFIRMED"));
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 2u);
  EXPECT_EQ(txs[0].instructions[1].accounts[1].pubkey, b58(cl_pool));
  // Sixteen hex digits skip the eight leading bytes and the next sixteen are the two ticks. -5
  // travels in two's complement, low byte first, as fbffffff, and 5 as 05000000.
  EXPECT_EQ(txs[0].instructions[1].data.substr(16, 16),
            le_hex(static_cast<uint32_t>(-5), 4) + le_hex(5, 4));
  // Account 1 of the creation is the new position; equal arguments must still give two different
  // ones.
  EXPECT_NE(txs[0].instructions[0].accounts[1].pubkey, txs[1].instructions[0].accounts[1].pubkey);
}

// The rows follow the tool's path: arguments first, then the CL pool, then its base pool. Each row
// is sound up to the step it tests, so a reordered check shows up as a different reply.
TEST_F(McpClToolsTest, MintRefusals) {
  const Pubkey short_cl = fixture_key(0xC6), orphan_cl = fixture_key(0xC7),
               not_pool_cl = fixture_key(0xDA), foreign_cl = fixture_key(0xDB);
  preload(short_cl, cl_pool_account({}, 111).bytes());
  ClPoolFields orphan;
  orphan.base_pool = fixture_key(0xC8);  // no account there
  preload(orphan_cl, cl_pool_account(orphan).bytes());
  ClPoolFields not_pool;
  not_pool.base_pool = cl_pool;  // the program's, but no pool
  preload(not_pool_cl, cl_pool_account(not_pool).bytes());
  ClPoolFields foreign;
  foreign.base_pool = user;  // a System account
  preload(foreign_cl, cl_pool_account(foreign).bytes());
  const std::string ticks = R"("tick_lower":1,"tick_upper":2,"amount0":1,"amount1":1)";
  struct Row {
    std::string arguments;
    std::string reply;
  };
  // The argument rows use "x", which is no valid address, yet get the reply about the argument:
  // those checks, dry_run included, come before the address is decoded. An amount given as text
  // counts as missing, and equal ticks are refused just as reversed ones would be.
  const std::vector<Row> rows = {
      {R"({"tick_lower":1})", "Missing required parameter: cl_pool (or pool)"},
      {R"({"cl_pool":"x"})", "Missing required parameter: tick_lower"},
      {R"({"cl_pool":"x","tick_lower":1})", "Missing required parameter: tick_upper"},
      {R"({"cl_pool":"x","tick_lower":1,"tick_upper":2})", "Missing required parameter: amount0"},
      {R"({"cl_pool":"x","tick_lower":1,"tick_upper":2,"amount0":"5"})",
       "Missing required parameter: amount0"},
      {R"({"cl_pool":"x","tick_lower":1,"tick_upper":2,"amount0":5})",
       "Missing required parameter: amount1"},
      {R"({"cl_pool":"x","tick_lower":1,"tick_upper":2,"amount0":5,"amount1":-1})",
       "Amounts must be non-negative."},
      {R"({"cl_pool":"x","tick_lower":2,"tick_upper":2,"amount0":5,"amount1":1})",
       "tick_lower must be less than tick_upper."},
      {R"({"cl_pool":"x",)" + ticks + R"(,"dry_run":"yes"})", format_not_boolean("dry_run")},
      {R"({"cl_pool":"x!",)" + ticks + "}", "Invalid CL pool address."},
      {R"({"cl_pool":")" + b58(fixture_key(0xC9)) + R"(",)" + ticks + "}", "CL pool not found."},
      {R"({"cl_pool":")" + b58(short_cl) + R"(",)" + ticks + "}",
       "CL pool account data too small."},
      {R"({"cl_pool":")" + b58(orphan_cl) + R"(",)" + ticks + "}", "Base pool not found."},
      {R"({"cl_pool":")" + b58(not_pool_cl) + R"(",)" + ticks + "}", "Failed to parse pool data."},
      {R"({"cl_pool":")" + b58(foreign_cl) + R"(",)" + ticks + "}",
       format_not_program_account(user, program)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arguments);
    // The helper adds a working keypair, so no row can be refused for the signer.
    EXPECT_EQ(call(tool_mint_cl_position, r.arguments), r.reply);
  }
  Json no_keypair = Json::parse(R"({"cl_pool":")" + b58(cl_pool) + R"(",)" + ticks + "}");
  no_keypair["keypair"] = "/nonexistent/id.json";
  // Called directly because the helper would by default replace the bad path with the good one.
  // The CL pool and amounts are valid, which leaves the keypair file as the cause.
  EXPECT_EQ(*tool_mint_cl_position(endpoint(), &no_keypair), kKeypairFailedText);
  EXPECT_TRUE(sends().empty());
}

TEST_F(McpClToolsTest, BurnSendsTheWholeStoredLiquidityAndCollectTheSameAccounts) {
  const Pubkey user0 = derive_ata(user, mint0, kTokenProgramId).value();
  const Pubkey user1 = derive_ata(user, mint1, kTokenProgramId).value();
  // One list serves both tools. Unlike in a mint, the position is writable but does not sign: it
  // already exists, and only the user's key is needed.
  const std::vector<LoggedAccount> accounts = {
      {b58(pool), "w"},   {b58(cl_pool), "w"}, {b58(position), "w"},
      {b58(vault0), "w"}, {b58(vault1), "w"},  {b58(user0), "w"},
      {b58(user1), "w"},  {b58(user), "sw"},   {b58(kTokenProgramId), "-"}};
  const std::string args = R"({"position":")" + b58(position) + R"("})";
  EXPECT_TRUE(call(tool_burn_cl_position, args).starts_with("Transaction CONFIRMED"));
  EXPECT_TRUE(call(tool_collect_cl_fees, args).starts_with("Transaction CONFIRMED"));
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 2u);
  // A single instruction, since burn creates no account.
  ASSERT_EQ(txs[0].instructions.size(), 1u);
  // 888 as the low half, high half 0, no minimums.
  expect_instruction(txs[0].instructions[0], b58(program), accounts,
                     "01016e7275626c63" + le_hex(888) + le_hex(0) + le_hex(0) + le_hex(0));
  // Collect sends eight bytes and no arguments.
  expect_instruction(txs[1].instructions[0], b58(program), accounts, "63656c6c6f636c63");

  // A position with no liquidity still burns 0.
  ClPositionFields empty;
  empty.cl_pool = cl_pool;
  // Zero liquidity must not be turned into a refusal or a skipped send.
  empty.liquidity = 0;
  preload(fixture_key(0xCA), cl_position_account(empty).bytes());
  EXPECT_TRUE(call(tool_burn_cl_position, R"({"position":")" + b58(fixture_key(0xCA)) + R"("})")
                  .starts_with("Transaction CONFIRMED"));
  // The last send is this third one. The 64 zeros are 32 bytes, the same four 8-byte values as
  // above with the liquidity now 0 too.
  EXPECT_EQ(sends().back().instructions[0].data, "01016e7275626c63" + std::string(64, '0'));
}

TEST_F(McpClToolsTest, EveryTransactionToolDryRunsWithoutSending) {
  const std::string ticks = R"("tick_lower":-5,"tick_upper":5,"amount0":1,"amount1":1)";
  // The random source is left as the system's, so init and mint each draw their own new account.
  const std::vector<std::pair<ToolHandler, std::string>> calls = {
      {tool_init_cl_pool, R"({"pool":")" + b58(pool) + R"(","dry_run":true})"},
      {tool_mint_cl_position,
       R"({"cl_pool":")" + b58(cl_pool) + R"(",)" + ticks + R"(,"dry_run":true})"},
      {tool_burn_cl_position, R"({"position":")" + b58(position) + R"(","dry_run":true})"},
      {tool_collect_cl_fees, R"({"position":")" + b58(position) + R"(","dry_run":true})"},
  };
  for (const auto& [tool, arguments] : calls) {
    SCOPED_TRACE(arguments);
    const std::string reply = call(tool, arguments);
    EXPECT_TRUE(reply.starts_with("Simulation: WOULD SUCCEED\n")) << reply;
  }
  // Checked once after all four calls, so one stray send from any of them fails the test.
  EXPECT_TRUE(sends().empty());
}

// Burn and collect must refuse alike, so one table runs against both. It walks from the position
// to its CL pool, with each bad account placed one step further along.
TEST_F(McpClToolsTest, PositionToolRefusals) {
  const Pubkey short_position = fixture_key(0xCB), wrong_magic = fixture_key(0xCC),
               orphan = fixture_key(0xCD), short_cl = fixture_key(0xCE);
  preload(short_position, cl_position_account({}, 127).bytes());
  // A CL pool padded to 256 bytes clears the size check, so the refusal comes from parsing.
  preload(wrong_magic, cl_pool_account({}, 256).bytes());
  ClPositionFields lost;
  lost.cl_pool = fixture_key(0xCF);  // no account there
  preload(orphan, cl_position_account(lost).bytes());
  preload(short_cl, cl_pool_account({}, 100).bytes());
  ClPositionFields to_short;
  // The position itself is sound; the fault lies in the CL pool it names, whose 100 bytes are
  // below the 112 a CL pool needs.
  to_short.cl_pool = short_cl;
  preload(fixture_key(0xD1), cl_position_account(to_short).bytes());
  struct Row {
    std::string arguments;
    std::string reply;
  };
  const std::vector<Row> rows = {
      {"{}", "Missing required parameter: position"},
      {R"({"position":"l0l"})", "Invalid position address."},
      {R"({"position":")" + b58(fixture_key(0xD2)) + R"("})", "Position not found."},
      {R"({"position":")" + b58(short_position) + R"("})", "Position account data too small."},
      {R"({"position":")" + b58(wrong_magic) + R"("})", "Failed to parse position data."},
      {R"({"position":")" + b58(orphan) + R"("})", "CL pool not found."},
      {R"({"position":")" + b58(fixture_key(0xD1)) + R"("})", "CL pool account data too small."},
  };
  for (ToolHandler tool : {tool_burn_cl_position, tool_collect_cl_fees}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.arguments);
      EXPECT_EQ(call(tool, r.arguments), r.reply);
    }
  }
  // The position is the first account read, so the error is reported against it and not against
  // the CL pool. Setting the fault after the loop keeps it away from the rows' own reads.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_collect_cl_fees, R"({"position":")" + b58(position) + R"("})"),
            "Failed to fetch position data from RPC.");
  EXPECT_TRUE(sends().empty());
}

}  // namespace
}  // namespace vmr::mcp
