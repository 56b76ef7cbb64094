/*
 * Pins the trading tools at two levels: the builders' exact bytes and account flags, and whole
 * tool calls against a local node, judged by the reply text and by what the node logged. The
 * fixture class loads a pool account and a funded signer onto a freshly reset node, and its helper
 * adds that signer's keypair file to a call's arguments. Tests that make several calls in a loop
 * reset the node between them when they count what landed. Refused calls are checked both for
 * their text and for leaving the log empty.
 */
#include "mcp/tools_pool_trading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_test_fixture.hpp"
#include "pool/quote.hpp"
#include "support/instruction_expect.hpp"
#include "support/text_forms.hpp"

namespace vmr::mcp {
namespace {

using testing::b58;
using vmr::testing::fixture_key;
using vmr::testing::instruction_matches;
using vmr::testing::le_hex;
using vmr::testing::LoggedAccount;
using vmr::testing::pool_account;
using vmr::testing::PoolFields;
using vmr::testing::test_key;

// The keys are all different, so two accounts in exchanged places would fail the match. The tag
// 0xF2B9E4D1C8A7E3F9 appears low byte first, then 200 as C8 with seven zero bytes, then the single
// bump byte.
TEST(ToolPoolTradingBuilders, CreatePoolSendsAmpAndBumpOnly) {
  Instruction ix;
  tool_create_pool_ix(ix, test_key(0xEE), test_key(1), test_key(2), test_key(3), test_key(4),
                      test_key(5), 200, 0xFE);
  EXPECT_TRUE(instruction_matches(ix, test_key(0xEE),
                                  {{test_key(1), "w"},
                                   {test_key(2), "-"},
                                   {test_key(3), "-"},
                                   {test_key(4), "sw"},
                                   {test_key(5), "-"}},
                                  "F9E3A7C8D1E4B9F2"
                                  "C800000000000000"
                                  "FE"));
}

// The amount 0x0102030405 has a different value in each of its low bytes, so its expected form
// 0504030201000000 shows the byte order. After the 8-byte tag come just two 8-byte values: no byte
// names the side.
TEST(ToolPoolTradingBuilders, SingleSidedDepositCarriesNoSideByte) {
  Instruction ix;
  tool_add_liquidity_single_ix(ix, test_key(0xEE), test_key(1), test_key(2), test_key(3),
                               test_key(4), test_key(5), test_key(6), test_key(7), 0x0102030405,
                               0x99);
  EXPECT_TRUE(instruction_matches(ix, test_key(0xEE),
                                  {{test_key(1), "w"},
                                   {test_key(2), "w"},
                                   {test_key(3), "w"},
                                   {test_key(4), "w"},
                                   {test_key(5), "w"},
                                   {test_key(6), "s"},
                                   {test_key(7), "-"}},
                                  "E6122E3C4E8BC951"
                                  "0504030201000000"
                                  "9900000000000000"));
}

class TradingToolTest : public testing::PoolToolTest {
 protected:
  void SetUp() override {
    PoolToolTest::SetUp();
    restart();
  }
  // A fresh node holding the pool, the signer funded again.
  void restart() {
    // The reset comes first because it clears the node; the funding and the pool have to be put
    // back after it. The signer's seed is the same each time, so its key, and any address worked
    // out from it, stays valid across restarts while the keypair file gets a new path.
    node_.reset();
    signer_ = funded_signer();
    preload(pool_, pool_account(fields_).bytes());
  }

  // The call's reply with "keypair" set to the funded signer's file.
  std::string send(ToolHandler tool, Json args) {
    // `args` is a copy, so the caller's case keeps its own arguments. An existing "keypair" is
    // overwritten, which is why the refusals test uses `call` directly.
    args["keypair"] = signer_.path;
    return call(tool, args.dump());
  }

  std::string user(const Pubkey& mint) {
    return b58(derive_ata(signer_.key, mint, kTokenProgramId).value());
  }

  const Pubkey pool_ = fixture_key(0x81);
  const PoolFields fields_{};
  SignerFile signer_;
};

// Each tool's call against the node, and the one protocol instruction that landed. The node logs
// the message's flags: the signer also pays the fee, so it is writable there ("sw"); the
// instruction's own flags are pinned by the builders' byte tests.
TEST_F(TradingToolTest, EachToolSendsItsLayoutSignedByTheCallsKeyPair) {
  const std::string pool = b58(pool_), payer = b58(signer_.key), token = b58(kTokenProgramId);
  const std::string v0 = b58(fields_.vault0), v1 = b58(fields_.vault1), lp = b58(fields_.lp_mint);
  const std::string u0 = user(fields_.mint0), u1 = user(fields_.mint1), ulp = user(fields_.lp_mint);
  // Both two-sided liquidity tools take the same nine accounts; only their tag and data differ.
  const std::vector<LoggedAccount> liquidity = {{pool, "w"}, {v0, "w"},     {v1, "w"},
                                                {lp, "w"},   {u0, "w"},     {u1, "w"},
                                                {ulp, "w"},  {payer, "sw"}, {token, "-"}};
  // The pool's address is expected from the program id and mint0 alone, matching the handler, and
  // its bump is the last byte of the data.
  const auto created = derive_pool_pda(default_program_id(), fixture_key(0x31)).value();
  struct Case {
    std::string name;
    ToolHandler tool;
    Json args;
    std::vector<LoggedAccount> accounts;
    std::string data;
  };
  // The cases also cover the defaults: a missing "min0" or "min_lp" is sent as 0, and the upper
  // bound 100000 passes as an amp. The 1to0 swap lists vaults and user accounts in the usual
  // 0-then-1 order; the direction is told by its tag. For token index 1 the vault and user account
  // are those of side 1.
  const std::vector<Case> cases = {
      {"create_pool",
       tool_create_pool,
       {{"mint0", b58(fixture_key(0x31))}, {"mint1", b58(fixture_key(0x32))}, {"amp", 100000}},
       {{b58(created.address), "w"},
        {b58(fixture_key(0x31)), "-"},
        {b58(fixture_key(0x32)), "-"},
        {payer, "sw"},
        {b58(kSystemProgramId), "-"}},
       "f9e3a7c8d1e4b9f2" + le_hex(100000) + le_hex(created.bump, 1)},
      {"execute_swap 1to0 with min_out",
       tool_execute_swap,
       {{"pool", pool}, {"direction", "1to0"}, {"amount", 5000}, {"min_out", 4000}},
       {{pool, "w"}, {v0, "w"}, {v1, "w"}, {u0, "w"}, {u1, "w"}, {payer, "sw"}, {token, "-"}},
       "c8c475ac1b130e3a" + le_hex(5000) + le_hex(4000)},
      {"add_liquidity",
       tool_add_liquidity,
       {{"pool", pool}, {"amount0", 1000}, {"amount1", 2000}, {"min_lp", 7}},
       liquidity,
       "a9e5d1b3f8c4e7a2" + le_hex(1000) + le_hex(2000) + le_hex(7)},
      {"remove_liquidity",
       tool_remove_liquidity,
       {{"pool", pool}, {"lp_amount", 300}, {"min1", 9}},
       liquidity,
       "02f9c9752cbc542e" + le_hex(300) + le_hex(0) + le_hex(9)},
      {"add_liquidity_single token 1",
       tool_add_liquidity_single,
       {{"pool", pool}, {"token_index", 1}, {"amount", 1234}},
       {{pool, "w"}, {v1, "w"}, {lp, "w"}, {u1, "w"}, {ulp, "w"}, {payer, "sw"}, {token, "-"}},
       "e6122e3c4e8bc951" + le_hex(1234) + le_hex(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // only_landed expects exactly one instruction since the last reset, so each case needs a fresh
    // node.
    restart();
    const std::string reply = send(c.tool, c.args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED\n\nSignature: ")) << reply;
    EXPECT_TRUE(reply.ends_with("?cluster=custom")) << reply;
    const auto sent = only_landed();
    EXPECT_EQ(sent.program, b58(default_program_id()));
    EXPECT_EQ(sent.accounts, c.accounts);
    EXPECT_EQ(sent.data, c.data);
  }
}

TEST_F(TradingToolTest, SwapWithoutMinOutProtectsWithTheQuoteLessSlippage) {
  const uint64_t amount = 10'000'000;
  // For 0to1 the input reserve is balance0 and the output reserve balance1. The expectation uses
  // the same quote function as the tool, so this test pins the reduction by slippage and not the
  // quote itself.
  const uint64_t quoted = quote_swap_out_checked(fields_.balance0, fields_.balance1, amount,
                                                 fields_.amp, fields_.fee_bps)
                              .value();
  // A quote of 0 would be refused, and the expected minimums below would no longer apply.
  ASSERT_GT(quoted, 0u);
  struct Case {
    Json extra;
    uint64_t min_out;
  };
  // The minimum is rounded down: a quote of 9999 at 50 basis points gives 9999 * 9950 / 10000 =
  // 9949. Where both are given, the "min_out" of 5 wins and the slippage of 100 has no effect.
  const std::vector<Case> cases = {
      {Json::object(), quoted * 9950 / 10000},
      {{{"slippage_bps", 100}}, quoted * 9900 / 10000},
      {{{"slippage_bps", 0}}, quoted},
      {{{"slippage_bps", 100}, {"min_out", 5}}, 5},
      // A minimum of 0, typed or from the whole output as slippage, is signed as 1.
      {{{"min_out", 0}}, 1},
      {{{"slippage_bps", 10000}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    restart();
    Json args = {{"pool", b58(pool_)}, {"direction", "0to1"}, {"amount", amount}};
    args.update(c.extra);
    const std::string reply = send(tool_execute_swap, args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED")) << reply;
    EXPECT_EQ(only_landed().data, "2a4ef1e0b7f22a64" + le_hex(amount) + le_hex(c.min_out));
  }
}

// A swap the pool quotes 0 for would take the tokens and give nothing: refused before signing,
// with or without a minimum of the call's own, dry runs included.
TEST_F(TradingToolTest, ASwapThatWouldReceiveNothingIsRefused) {
  struct Case {
    std::string name;
    uint64_t balance0;
    uint64_t balance1;
    Json extra;
  };
  // Each case reaches a quote of 0 by another road. In the last, one unit goes into a reserve of
  // 1000000000000 against 1000, worth about a billionth of an output unit, and even a slippage of
  // 10000 does not let it through. The second shows that a minimum of the caller's own does not
  // either, and the third that a dry run is refused without simulating.
  const std::vector<Case> cases = {
      {"both reserves 0", 0, 0, Json::object()},
      {"the output side empty, with a minimum", 1'000'000, 0, {{"min_out", 1}}},
      {"a one-sided pool, dry run", 0, 1'000'000, {{"dry_run", true}}},
      {"too small to get one unit out", 1'000'000'000'000, 1'000, {{"slippage_bps", 10000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    PoolFields f = fields_;
    f.amp = 1;
    f.balance0 = c.balance0;
    f.balance1 = c.balance1;
    preload(pool_, pool_account(f).bytes());
    Json args = {{"pool", b58(pool_)}, {"direction", "0to1"}, {"amount", 1}};
    // The cases with an empty side use 1000, so that their zero comes from the reserve and not
    // from a tiny input.
    if (c.balance1 == 0 || c.balance0 == 0) args["amount"] = 1000;
    args.update(c.extra);
    EXPECT_EQ(send(tool_execute_swap, args),
              "Error: this swap would receive nothing (quote 0); nothing was sent");
    // The log also records simulations, so an empty one rules out a dry run as well as a send.
    EXPECT_EQ(vmr::testing::parse_node_log(node_.log()).size(), 0u);
  }
}

TEST_F(TradingToolTest, DryRunSimulatesAndSendsNothing) {
  const Json args = {
      {"pool", b58(pool_)}, {"direction", "0to1"}, {"amount", 1000}, {"dry_run", true}};
  const std::string reply = send(tool_execute_swap, args);
  EXPECT_TRUE(reply.starts_with("Simulation: WOULD SUCCEED\nCompute Units: ")) << reply;
  EXPECT_TRUE(reply.ends_with("\nTransaction would succeed. Set dry_run=false to execute."));
  EXPECT_TRUE(landed().empty());
  // Exactly one simulation carries the 0to1 swap's tag: the instruction was fully built, although
  // nothing landed.
  EXPECT_EQ(vmr::testing::count_transactions_with(node_.log(), "simulate", "2a4ef1e0b7f22a64"), 1u);
}

TEST_F(TradingToolTest, AFailingProgramIsReportedInTheReply) {
  // The amounts of 1 below are the smallest the tool accepts, so the call passes its own checks
  // and the failure comes from the error set up on the node.
  node_.admin("program-error", R"({"code":6001,"count":5})");
  const std::string reply =
      send(tool_add_liquidity, {{"pool", b58(pool_)}, {"amount0", 1}, {"amount1", 1}});
  EXPECT_EQ(reply,
            "Transaction FAILED: on-chain simulation failed — nothing was sent (see pre-flight "
            "logs above)");
  EXPECT_TRUE(landed().empty());
}

// Refusals: the first failing check's text, and nothing sent or simulated.
TEST_F(TradingToolTest, RefusalsReplyTheirTextsInOrder) {
  const std::string pool = b58(pool_), m0 = b58(fixture_key(0x31));
  const std::string keypair_failed =
      "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR env var.";
  struct Case {
    ToolHandler tool;
    Json args;  // "keypair" is the funded signer's unless the case names one
    std::string reply;
  };
  // Several cases carry two faults to pin the order: a bad mint0 beats a bad mint1, and an
  // unreadable keypair beats a bad mint0. "bad" uses base58 letters but is too short and is
  // echoed, while "0OIl" consists of characters base58 leaves out and is replaced by its length.
  // The slippage case swaps 1000 units because a quote of 0 would be refused before the slippage
  // is read. A "dry_run" given as text or a number is refused; reading it as false would send a
  // real transaction.
  const std::vector<Case> cases = {
      {tool_create_pool, {{"mint1", m0}, {"amp", 1}}, "Missing required parameter: mint0"},
      {tool_create_pool, {{"mint0", m0}, {"amp", 1}}, "Missing required parameter: mint1"},
      {tool_create_pool,
       {{"mint0", m0}, {"mint1", m0}, {"amp", "5"}},
       "Missing required parameter: amp"},
      {tool_create_pool,
       {{"mint0", m0}, {"mint1", m0}, {"amp", 0}},
       "amp must be between 1 and 100000"},
      {tool_create_pool,
       {{"mint0", m0}, {"mint1", m0}, {"amp", 100001}},
       "amp must be between 1 and 100000"},
      {tool_create_pool,
       {{"mint0", "bad"}, {"mint1", "0OIl"}, {"amp", 1}},
       "Invalid mint0 address: bad"},
      {tool_create_pool,
       {{"mint0", m0}, {"mint1", "0OIl"}, {"amp", 1}},
       "Invalid mint1 address: <not an address: 4 characters>"},
      {tool_create_pool,
       {{"mint0", "bad"}, {"mint1", m0}, {"amp", 1}, {"keypair", "/nonexistent/id.json"}},
       keypair_failed},
      {tool_execute_swap,
       {{"direction", "0to1"}, {"amount", 1}},
       "Missing required parameter: pool"},
      {tool_execute_swap,
       {{"pool", pool}, {"amount", 1}},
       R"(Missing required parameter: direction ("0to1" or "1to0"))"},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0to1"}, {"amount", "1000"}},
       "Missing required parameter: amount"},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0to1"}, {"amount", 0}},
       "amount must be a positive integer"},
      {tool_execute_swap,
       {{"pool", "nope"}, {"direction", "0to1"}, {"amount", 1}},
       "Invalid pool address: nope"},
      {tool_execute_swap,
       {{"pool", b58(fixture_key(0x99))}, {"direction", "0to1"}, {"amount", 1}},
       "Failed to fetch or parse pool account."},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0->1"}, {"amount", 1}},
       R"(direction must be "0to1" or "1to0")"},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0to1"}, {"amount", 1}, {"min_out", -5}},
       "min_out must be non-negative."},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0to1"}, {"amount", 1000}, {"min_out", "900"}},
       "min_out must be a non-negative integer."},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0to1"}, {"amount", 1000}, {"slippage_bps", 10001}},
       "slippage_bps must be between 0 and 10000."},
      {tool_execute_swap,
       {{"pool", pool}, {"direction", "0to1"}, {"amount", 1}, {"dry_run", "true"}},
       format_not_boolean("dry_run")},
      {tool_add_liquidity, {{"pool", pool}, {"amount1", 1}}, "Missing required parameter: amount0"},
      {tool_add_liquidity, {{"pool", pool}, {"amount0", 1}}, "Missing required parameter: amount1"},
      {tool_add_liquidity,
       {{"pool", pool}, {"amount0", 1}, {"amount1", 0}},
       "amount0 and amount1 must be positive integers"},
      {tool_add_liquidity,
       {{"pool", pool}, {"amount0", 1}, {"amount1", 1}, {"min_lp", -1}},
       "min_lp must be non-negative."},
      {tool_add_liquidity,
       {{"pool", pool}, {"amount0", 1}, {"amount1", 1}, {"dry_run", 1}},
       format_not_boolean("dry_run")},
      {tool_remove_liquidity, {{"pool", pool}}, "Missing required parameter: lp_amount"},
      {tool_remove_liquidity,
       {{"pool", pool}, {"lp_amount", -3}},
       "lp_amount must be a positive integer"},
      {tool_remove_liquidity,
       {{"pool", pool}, {"lp_amount", 3}, {"min0", 1.5}},
       "min0 must be a non-negative integer."},
      {tool_add_liquidity_single,
       {{"pool", pool}, {"amount", 1}},
       "Missing required parameter: token_index (0 or 1)"},
      {tool_add_liquidity_single,
       {{"pool", pool}, {"token_index", -1}, {"amount", 1}},
       "token_index must be 0 or 1"},
      {tool_add_liquidity_single,
       {{"pool", pool}, {"token_index", 2}, {"amount", 1}},
       "token_index must be 0 or 1"},
      {tool_add_liquidity_single,
       {{"pool", pool}, {"token_index", 0}, {"amount", 0}},
       "amount must be a positive integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json args = c.args;
    // Filled in only where missing, so that the case with a path of its own keeps it.
    if (!args.contains("keypair")) args["keypair"] = signer_.path;
    EXPECT_EQ(call(c.tool, args.dump()), c.reply);
  }
  // Checked once: the loop never restarts the node, so this covers all the cases.
  EXPECT_EQ(vmr::testing::parse_node_log(node_.log()).size(), 0u);
}

TEST_F(TradingToolTest, ThePoolIsReadBeforeTheDirectionIsChecked) {
  // An unreadable pool wins over a bad direction: the pool is read first.
  EXPECT_EQ(send(tool_execute_swap,
                 {{"pool", b58(fixture_key(0x99))}, {"direction", "0->1"}, {"amount", 1}}),
            "Failed to fetch or parse pool account.");
  // Another program's account is no pool, whatever its bytes.
  preload(fixture_key(0x98), pool_account(fields_).bytes(), fixture_key(0x77));
  EXPECT_EQ(
      send(tool_add_liquidity, {{"pool", b58(fixture_key(0x98))}, {"amount0", 1}, {"amount1", 1}}),
      "Failed to fetch or parse pool account.");
}

}  // namespace
}  // namespace vmr::mcp
