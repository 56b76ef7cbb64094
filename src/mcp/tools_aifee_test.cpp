// The AI fee tools: their own instruction forms to exact bytes, their checks in order, and their
// sends as the local node records them.
#include "mcp/tools_aifee.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/chain_tool_test_fixture.hpp"
#include "support/account_fixtures.hpp"
#include "support/instruction_expect.hpp"
#include "support/text_forms.hpp"

namespace vmr::testing {
namespace {

using mcp::tool_config_ai_fee;
using mcp::tool_init_ai_fee;
using mcp::tool_update_ai_fee;
using nlohmann::json;

TEST(AiFeeToolInstructions, PoolAndUserWithSixtyFourBitFees) {
  // The three keys differ, so a builder that swapped the pool, the user or the program would not
  // match.
  const Pubkey program = test_key(0x90), pool = test_key(1), user = test_key(2);
  const std::vector<ExpectedAccount> accounts = {{pool, "w"}, {user, "s"}};
  Instruction ix;
  // Filling the data with a nonzero byte first means that a byte the builder fails to write can't
  // pass for a correct zero. The same instruction is then reused for all three forms, which grow
  // from 8 to 16 to 24 bytes.
  ix.data.fill(0x5A);
  mcp::tool_init_ai_fee_ix(ix, program, pool, user);
  EXPECT_TRUE(instruction_matches(ix, program, accounts, "6566696174696E69"));
  // 70000 is 0x11170, so its little-endian bytes are 70 11 01 followed by five zeros. A fee cut to
  // 16 bits would lose the 01.
  mcp::tool_update_ai_fee_ix(ix, program, pool, user, 70000);
  EXPECT_TRUE(instruction_matches(ix, program, accounts,
                                  "6565666961647075"
                                  "7011010000000000"));
  // The minimum has eight different bytes, which shows up any mistake in byte order, and the
  // maximum is the largest 64-bit value, which shows that the builder doesn't clamp.
  mcp::tool_config_ai_fee_ix(ix, program, pool, user, 0x0102030405060708, 0xFFFFFFFFFFFFFFFF);
  EXPECT_TRUE(instruction_matches(ix, program, accounts,
                                  "6565666961676663"
                                  "0807060504030201"
                                  "FFFFFFFFFFFFFFFF"));
}

class AiFeeToolsTest : public ChainToolTest {
 protected:
  // Only an address: the tests here pass it as text and put no account behind it.
  const Pubkey pool_ = fixture_key(0x31);

  // Reads the node's log afresh on each call, so a test can compare the state before and after a
  // send.
  std::vector<LoggedInstruction> landed() { return landed_instructions(node_.log(), true); }
};

// Runs each case twice, first as a dry run and then for real, and compares the one recorded
// instruction with the expected program, accounts and bytes.
TEST_F(AiFeeToolsTest, EachToolSendsItsForm) {
  const std::string pool = b58(pool_), me = b58(user_.pubkey);
  struct Case {
    mcp::ToolHandler tool;
    json args;
    std::string data;
  };
  // Equal bounds and fees past 16 bits go out as given: the program holds the bounds.
  const std::vector<Case> cases = {
      {tool_init_ai_fee, {{"pool", pool}}, "6566696174696e69"},
      {tool_update_ai_fee,
       {{"pool", pool}, {"fee_bps", 70000}},
       "6565666961647075" + le_hex(70000)},
      {tool_update_ai_fee, {{"pool", pool}, {"fee_bps", 0}}, "6565666961647075" + le_hex(0)},
      {tool_config_ai_fee,
       {{"pool", pool}, {"min_fee", 100}, {"max_fee", 100}},
       "6565666961676663" + le_hex(100) + le_hex(100)},
      {tool_config_ai_fee,
       {{"pool", pool}, {"min_fee", 5}, {"max_fee", 250}},
       "6565666961676663" + le_hex(5) + le_hex(250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The dry run works on a copy, so the real send below still uses the case's arguments without
    // the flag.
    json dry = with_keypair(c.args);
    dry["dry_run"] = true;
    const std::string simulated = call(c.tool, dry);
    EXPECT_TRUE(simulated.starts_with("Simulation: WOULD SUCCEED")) << simulated;
    // An empty log here proves that the dry run submitted nothing, and that the single instruction
    // counted below comes from the real send.
    EXPECT_TRUE(landed().empty());
    const std::string sent = call(c.tool, with_keypair(c.args));
    EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent;
    const auto ixs = landed();
    // This must be an assertion that stops the test, since the lines below index the first
    // element.
    ASSERT_EQ(ixs.size(), 1u);
    EXPECT_EQ(ixs[0].program, b58(program()));
    // The builder marks the user as a read-only signer, yet it is recorded as writable too: the
    // sole signer also pays the transaction fee, and a fee payer is writable throughout the
    // transaction.
    EXPECT_EQ(ixs[0].accounts, (std::vector<LoggedAccount>{{pool, "w"}, {me, "sw"}}));
    EXPECT_EQ(ixs[0].data, c.data);
    // Clearing the node and running the setup again gives the next case an empty log, which its
    // dry-run check depends on.
    node_.reset();
    SetUp();
  }
}

// Many cases carry two faults at once, and the reply shows which check ran first. A bad pool with
// an unusable key pair, for example, must report the key pair.
TEST_F(AiFeeToolsTest, ChecksInOrderSendNothing) {
  const std::string pool = b58(pool_);
  const std::string no_keypair = "Failed to load keypair.";
  const json bad_keypair = {{"keypair", "/nope.json"}};
  // Takes the first object by value and copies the second's entries over it, so the case's own
  // literal is untouched and a repeated key takes the second object's value.
  auto with = [](json a, const json& b) {
    for (auto& [k, v] : b.items()) a[k] = v;
    return a;
  };
  struct Case {
    mcp::ToolHandler tool;
    json args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {tool_init_ai_fee, json::object(), "Missing required parameter: pool"},
      {tool_init_ai_fee, with({{"pool", "bad"}}, bad_keypair), no_keypair},
      {tool_init_ai_fee, with_keypair({{"pool", "bad"}}), "Invalid pool address."},
      {tool_init_ai_fee, with_keypair({{"pool", pool}, {"dry_run", 1}}),
       mcp::format_not_boolean("dry_run")},
      {tool_update_ai_fee, {{"fee_bps", 5}}, "Missing required parameter: pool"},
      {tool_update_ai_fee, {{"pool", pool}}, "Missing required parameter: fee_bps"},
      {tool_update_ai_fee,
       {{"pool", pool}, {"fee_bps", "25"}},
       "Missing required parameter: fee_bps"},
      // A negative fee is refused before the key pair is loaded.
      {tool_update_ai_fee, with({{"pool", pool}, {"fee_bps", -1}}, bad_keypair),
       "fee_bps must be >= 0"},
      {tool_update_ai_fee, with({{"pool", pool}, {"fee_bps", 1}}, bad_keypair), no_keypair},
      {tool_update_ai_fee, with_keypair({{"pool", "0OIl"}, {"fee_bps", 1}}),
       "Invalid pool address."},
      {tool_config_ai_fee, {{"min_fee", 1}, {"max_fee", 2}}, "Missing required parameter: pool"},
      {tool_config_ai_fee, {{"pool", pool}, {"max_fee", 2}}, "Missing required parameter: min_fee"},
      {tool_config_ai_fee, {{"pool", pool}, {"min_fee", -1}}, "min_fee must be >= 0"},
      {tool_config_ai_fee, {{"pool", pool}, {"min_fee", 1}}, "Missing required parameter: max_fee"},
      {tool_config_ai_fee,
       {{"pool", pool}, {"min_fee", 1}, {"max_fee", -2}},
       "max_fee must be >= 0"},
      {tool_config_ai_fee, with({{"pool", pool}, {"min_fee", 101}, {"max_fee", 100}}, bad_keypair),
       "min_fee must be <= max_fee"},
      {tool_config_ai_fee, with({{"pool", pool}, {"min_fee", 1}, {"max_fee", 2}}, bad_keypair),
       no_keypair},
      {tool_config_ai_fee, with_keypair({{"pool", "x"}, {"min_fee", 1}, {"max_fee", 2}}),
       "Invalid pool address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call(c.tool, c.args), c.reply);
  }
  // Checked once after the loop, so it covers the whole table: no refused call may have submitted
  // a transaction.
  EXPECT_TRUE(transactions().empty());
}

TEST_F(AiFeeToolsTest, AProgramRefusalIsReported) {
  // The arguments below are valid and would pass the tool's own checks, so the failure has to come
  // from the node, which is told to answer with program error 6000.
  node_.admin("program-error", R"({"code":6000,"count":5})");
  const std::string reply =
      call(tool_update_ai_fee, with_keypair({{"pool", b58(pool_)}, {"fee_bps", 30}}));
  EXPECT_TRUE(reply.starts_with("Transaction FAILED: ")) << reply;
  // The failed update must not be counted among the landed instructions.
  EXPECT_TRUE(landed().empty());
}

}  // namespace
}  // namespace vmr::testing
