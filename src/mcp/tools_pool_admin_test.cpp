/*
 * Tests the admin tools at two levels. The builder tests fill an Instruction directly and compare
 * its accounts and bytes with hex written out by hand. The AdminToolTest cases call the tools with
 * JSON against the fixture's node: one table matches what lands there, one test covers dry runs,
 * and one table matches refusal texts. The expected bytes are the wire format, integers low byte
 * first, so having to change one here means that an instruction has changed.
 */
#include "mcp/tools_pool_admin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_test_fixture.hpp"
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

TEST(ToolPoolAdminBuilders, CommitAmpCarriesTheTarget) {
  Instruction ix;
  tool_commit_amp_change_ix(ix, test_key(0xEE), test_key(1), test_key(2), 0x1234);
  // The tag 0xC1D9E3F7A5B8E2C4 is written low byte first, so the data opens with C4; the target
  // 0x1234 becomes 34 12 and six zero bytes.
  EXPECT_TRUE(instruction_matches(ix, test_key(0xEE), {{test_key(1), "w"}, {test_key(2), "s"}},
                                  "C4E2B8A5F7E3D9C1"
                                  "3412000000000000"));
}

TEST(ToolPoolAdminBuilders, CircuitBreakerWritesFourU64s) {
  Instruction ix;
  // The four numbers all differ, so two fields written in each other's place would show. 500 is
  // 0x01F4 and comes out as F4 01; 0x0102030405060708 differs in each byte and so checks the order
  // of a whole word.
  tool_set_circuit_breaker_ix(ix, test_key(0xEE), test_key(1), test_key(2), 500, 3,
                              0x0102030405060708, 7);
  EXPECT_TRUE(instruction_matches(ix, test_key(0xEE), {{test_key(1), "w"}, {test_key(2), "s"}},
                                  "01CB01CB01CB01CB"
                                  "F401000000000000"
                                  "0300000000000000"
                                  "0807060504030201"
                                  "0700000000000000"));
}

TEST(ToolPoolAdminBuilders, OracleNamesBothFeeds) {
  Instruction ix;
  // The feeds get different keys, so that swapping them fails the account comparison. Of the
  // numbers, 60 comes out as 3C and 250 as FA.
  tool_set_oracle_ix(ix, test_key(0xEE), test_key(1), test_key(2), test_key(3), test_key(4), 60,
                     250);
  EXPECT_TRUE(instruction_matches(
      ix, test_key(0xEE),
      {{test_key(1), "w"}, {test_key(2), "s"}, {test_key(3), "-"}, {test_key(4), "-"}},
      "040302016C63726F"
      "3C00000000000000"
      "FA00000000000000"));
}

// Gives each test a funded signer and a pool address. The address is only a key: a test whose tool
// reads the pool has to preload an account under it first.
class AdminToolTest : public testing::PoolToolTest {
 protected:
  void SetUp() override {
    PoolToolTest::SetUp();
    signer_ = funded_signer();
  }
  // args is taken by value, so the key file's path goes into a copy. A "keypair" that is already
  // there is overwritten.
  std::string send(ToolHandler tool, Json args) {
    args["keypair"] = signer_.path;
    return call(tool, args.dump());
  }
  const Pubkey pool_ = fixture_key(0x81);
  SignerFile signer_;
};

TEST_F(AdminToolTest, EachToolSendsItsLayoutSignedByTheCallsKeyPair) {
  const PoolFields fields{};
  // The signer's address is taken once, here, while the loop below calls funded_signer() again for
  // each case. The comparison holds only as long as those calls yield the same key.
  const std::string pool = b58(pool_), signer = b58(signer_.key);
  // The builders mark the authority "s", but here it is expected as "sw": the signer also pays the
  // transaction's fee, and Solana makes the fee payer writable for the whole message.
  const std::vector<LoggedAccount> pool_and_signer = {{pool, "w"}, {signer, "sw"}};
  // The withdraw row expects the fees to go to the signer's own associated token accounts, one for
  // each mint of the pool.
  const auto ata = [&](const Pubkey& mint) {
    return b58(derive_ata(signer_.key, mint, kTokenProgramId).value());
  };
  struct Case {
    std::string name;
    ToolHandler tool;
    Json args;  // "pool" is added
    std::vector<LoggedAccount> accounts;
    std::string data;
  };
  // Several rows sit on the edge of an accepted range: a fee of 10000, a target amp of 1 or
  // 100000, a ramp of 86400 seconds. le_hex(10000) is 1027000000000000, since 10000 is 0x2710.
  // max_swaps takes four bytes instead of eight, so 4294967295 fills it as ffffffff. Leaving out
  // "paused" must send 00, where true sends 01.
  const std::vector<Case> cases = {
      {"update_pool_fee",
       tool_update_pool_fee,
       {{"fee_bps", 10000}},
       pool_and_signer,
       "4a1f9d7c5b2e3a8f" + le_hex(10000)},
      {"set_pool_pause without paused", tool_set_pool_pause, Json::object(), pool_and_signer,
       "c96e0d7e2b7675e0"
       "00"},
      {"set_pool_pause",
       tool_set_pool_pause,
       {{"paused", true}},
       pool_and_signer,
       "c96e0d7e2b7675e0"
       "01"},
      {"commit_amp_change",
       tool_commit_amp_change,
       {{"target_amp", 100000}},
       pool_and_signer,
       "c4e2b8a5f7e3d9c1" + le_hex(100000)},
      {"ramp_amp",
       tool_ramp_amp,
       {{"target_amp", 1}, {"duration", 86400}},
       pool_and_signer,
       "6a8e2d7b3f5e1c9a" + le_hex(1) + le_hex(86400)},
      {"stop_amp_ramp", tool_stop_amp_ramp, Json::object(), pool_and_signer, "5310a215bb27943c"},
      {"set_circuit_breaker",
       tool_set_circuit_breaker,
       {{"price_dev_bps", 500},
        {"volume_mult", 10},
        {"cooldown_slots", 0},
        {"auto_resume_slots", 9}},
       pool_and_signer,
       "01cb01cb01cb01cb" + le_hex(500) + le_hex(10) + le_hex(0) + le_hex(9)},
      {"reset_circuit_breaker", tool_reset_circuit_breaker, Json::object(), pool_and_signer,
       "02cb02cb02cb02cb"},
      {"set_rate_limit",
       tool_set_rate_limit,
       {{"max_vol", 0}, {"max_swaps", 4294967295}},
       pool_and_signer,
       "6c72016c72016c72" + le_hex(0) + le_hex(4294967295, 4)},
      {"set_oracle",
       tool_set_oracle,
       {{"oracle0", b58(fixture_key(0x41))},
        {"oracle1", b58(fixture_key(0x42))},
        {"max_staleness", 60},
        {"max_dev_bps", 0}},
       {{pool, "w"}, {signer, "sw"}, {b58(fixture_key(0x41)), "-"}, {b58(fixture_key(0x42)), "-"}},
       "040302016c63726f" + le_hex(60) + le_hex(0)},
      {"withdraw_admin_fees",
       tool_withdraw_admin_fees,
       Json::object(),
       {{pool, "w"},
        {b58(fields.vault0), "w"},
        {b58(fields.vault1), "w"},
        {ata(fields.mint0), "w"},
        {ata(fields.mint1), "w"},
        {signer, "sw"},
        {b58(kTokenProgramId), "-"}},
       "f8e7b1c8a2d3e5f9"},
      {"init_authority_transfer",
       tool_init_authority_transfer,
       {{"new_authority", b58(fixture_key(0x43))}},
       {{pool, "w"}, {signer, "sw"}, {b58(fixture_key(0x43)), "-"}},
       "f4e8b1d3c9a7e2f5"},
      {"complete_authority_transfer", tool_complete_authority_transfer, Json::object(),
       pool_and_signer, "f5e1b9c7a4d2e8f6"},
      {"cancel_authority_transfer", tool_cancel_authority_transfer, Json::object(), pool_and_signer,
       "f6e8b2d5c1a9e3f7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting first lets only_landed() find this case's transaction and none from the row
    // before. The signer and the pool account are set up after the reset so that they are there
    // when the tool runs.
    node_.reset();
    signer_ = funded_signer();
    preload(pool_, pool_account(fields).bytes());
    Json args = c.args;
    args["pool"] = pool;
    const std::string reply = send(c.tool, args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED\n\nSignature: ")) << reply;
    const auto sent = only_landed();
    EXPECT_EQ(sent.program, b58(default_program_id()));
    // Order and flags are compared as well as addresses, because a Solana program finds its
    // accounts by position.
    EXPECT_EQ(sent.accounts, c.accounts);
    EXPECT_EQ(sent.data, c.data);
  }
}

// Runs one simulation that passes and one that fails. landed() is checked after each, because a
// reply that reads like a simulation does not by itself show that nothing was sent. No pool
// account is preloaded, as neither tool used here reads one.
TEST_F(AdminToolTest, DryRunSimulatesOnly) {
  const std::string reply =
      send(tool_update_pool_fee, {{"pool", b58(pool_)}, {"fee_bps", 30}, {"dry_run", true}});
  EXPECT_TRUE(reply.starts_with("Simulation: WOULD SUCCEED\n")) << reply;
  EXPECT_TRUE(landed().empty());
  // The program's refusal at simulation comes back in the reply.
  node_.admin("program-error", R"({"code":6002,"count":1})");
  const std::string failing = send(tool_stop_amp_ramp, {{"pool", b58(pool_)}, {"dry_run", true}});
  EXPECT_TRUE(failing.starts_with("Simulation: WOULD FAIL\nCompute Units: ")) << failing;
  EXPECT_NE(failing.find("\nProgram Logs:\n  "), std::string::npos) << failing;
  EXPECT_TRUE(failing.ends_with("\nTransaction would FAIL. Check logs above.")) << failing;
  EXPECT_TRUE(landed().empty());
}

TEST_F(AdminToolTest, RefusalsReplyTheirTextsInOrder) {
  const std::string pool = b58(pool_);
  const std::string keypair_failed =
      "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR env var.";
  struct Case {
    ToolHandler tool;
    Json args;
    // Bad addresses come back in two ways: "bad" is quoted as it is, while "xyz0", "0" and "l"
    // contain a character outside the base58 alphabet and are replaced by their length.
    std::string reply;
  };
  // Rows with more than one fault fix the order of the checks. set_pool_pause with a bad pool and
  // a missing key file must report the key file, so the signer is loaded before the pool address
  // is decoded. set_oracle with max_staleness -1 and malformed feeds must report the number first.
  // The key "max_volume" does not count as max_vol, which is reported missing.
  const std::vector<Case> cases = {
      {tool_update_pool_fee, {{"fee_bps", 1}}, "Missing required parameter: pool"},
      {tool_update_pool_fee, {{"pool", pool}}, "Missing required parameter: fee_bps"},
      {tool_update_pool_fee,
       {{"pool", pool}, {"fee_bps", 10001}},
       "fee_bps must be between 0 and 10000"},
      {tool_update_pool_fee,
       {{"pool", pool}, {"fee_bps", -1}},
       "fee_bps must be between 0 and 10000"},
      {tool_update_pool_fee,
       {{"pool", "xyz0"}, {"fee_bps", 1}},
       "Invalid pool address: <not an address: 4 characters>"},
      {tool_set_pool_pause, {{"pool", "bad"}, {"keypair", "/nonexistent/k.json"}}, keypair_failed},
      {tool_commit_amp_change, {{"pool", pool}}, "Missing required parameter: target_amp"},
      {tool_commit_amp_change,
       {{"pool", pool}, {"target_amp", 0}},
       "target_amp must be between 1 and 100000"},
      {tool_ramp_amp,
       {{"pool", pool}, {"target_amp", 100001}, {"duration", 86400}},
       "target_amp must be between 1 and 100000"},
      {tool_ramp_amp,
       {{"pool", pool}, {"target_amp", 5}},
       "Missing required parameter: duration (seconds, minimum 86400)"},
      {tool_ramp_amp,
       {{"pool", pool}, {"target_amp", 5}, {"duration", 86399}},
       "duration must be at least 86400 seconds (1 day)"},
      {tool_set_circuit_breaker,
       {{"pool", pool}, {"price_dev_bps", 1}, {"volume_mult", 1}},
       "Missing required parameter: cooldown_slots"},
      {tool_set_circuit_breaker,
       {{"pool", pool},
        {"price_dev_bps", 1},
        {"volume_mult", -1},
        {"cooldown_slots", 1},
        {"auto_resume_slots", 1}},
       "price_dev_bps, volume_mult, cooldown_slots and auto_resume_slots must be non-negative."},
      {tool_set_rate_limit,
       {{"pool", pool}, {"max_volume", 5}, {"max_swaps", 1}},
       "Missing required parameter: max_vol (0 for unlimited)"},
      {tool_set_rate_limit,
       {{"pool", pool}, {"max_vol", 5}},
       "Missing required parameter: max_swaps (0 for unlimited)"},
      {tool_set_rate_limit,
       {{"pool", pool}, {"max_vol", 5}, {"max_swaps", 4294967296}},
       "max_vol must be non-negative and max_swaps between 0 and 4294967295."},
      {tool_set_rate_limit,
       {{"pool", pool}, {"max_vol", -5}, {"max_swaps", 1}},
       "max_vol must be non-negative and max_swaps between 0 and 4294967295."},
      {tool_set_oracle,
       {{"pool", pool}, {"oracle0", "a"}, {"oracle1", "b"}, {"max_dev_bps", 1}},
       "Missing required parameter: max_staleness (seconds)"},
      {tool_set_oracle,
       {{"pool", pool}, {"oracle0", "a"}, {"oracle1", "b"}, {"max_staleness", 1}},
       "Missing required parameter: max_dev_bps"},
      {tool_set_oracle,
       {{"pool", pool},
        {"oracle0", "a"},
        {"oracle1", "b"},
        {"max_staleness", -1},
        {"max_dev_bps", 1}},
       "max_staleness and max_dev_bps must be non-negative."},
      {tool_set_oracle,
       {{"pool", "bad"},
        {"oracle0", pool},
        {"oracle1", "0"},
        {"max_staleness", 1},
        {"max_dev_bps", 1}},
       "Invalid pool address: bad"},
      {tool_set_oracle,
       {{"pool", pool},
        {"oracle0", "0"},
        {"oracle1", "0"},
        {"max_staleness", 1},
        {"max_dev_bps", 1}},
       "Invalid oracle0 address: <not an address: 1 character>"},
      {tool_set_oracle,
       {{"pool", pool},
        {"oracle0", pool},
        {"oracle1", "0"},
        {"max_staleness", 1},
        {"max_dev_bps", 1}},
       "Invalid oracle1 address: <not an address: 1 character>"},
      {tool_withdraw_admin_fees, {{"pool", pool}}, "Failed to fetch or parse pool account."},
      {tool_init_authority_transfer, {{"pool", pool}}, "Missing required parameter: new_authority"},
      {tool_init_authority_transfer,
       {{"pool", pool}, {"new_authority", "l"}},
       "Invalid new_authority address: <not an address: 1 character>"},
      {tool_complete_authority_transfer, Json::object(), "Missing required parameter: pool"},
      {tool_cancel_authority_transfer,
       {{"pool", pool}, {"dry_run", "yes"}},
       format_not_boolean("dry_run")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json args = c.args;
    // The row that names /nonexistent/k.json must keep its path, which is also why the loop uses
    // call() and not send().
    if (!args.contains("keypair")) args["keypair"] = signer_.path;
    EXPECT_EQ(call(c.tool, args.dump()), c.reply);
  }
  // No row may leave an entry in the node's log, not even the withdraw row, which gets as far as
  // asking for the pool account.
  EXPECT_EQ(vmr::testing::parse_node_log(node_.log()).size(), 0u);
}

}  // namespace
}  // namespace vmr::mcp
