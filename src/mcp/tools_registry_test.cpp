// The registry tools against the local node: each instruction as the node records it (always the
// registry's program address), the argument checks in order, and the listing of registry
// accounts.
#include "mcp/tools_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "mcp/chain_tool_test_fixture.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"

namespace vmr::testing {
namespace {

using mcp::tool_init_registry;
using mcp::tool_list_registered_pools;
using mcp::tool_register_pool;
using mcp::tool_transfer_registry_authority;
using mcp::tool_unregister_pool;
using nlohmann::json;

// Uses the node and the user key of ChainToolTest, and adds keys and account bytes for the
// registry. The pool and the new authority come from different fixture values, so an instruction
// that mixes them up fails the account comparison.
class RegistryToolsTest : public ChainToolTest {
 protected:
  const Pubkey pool_ = fixture_key(0x51);
  const Pubkey new_authority_ = fixture_key(0x52);

  // Worked out here from the seed, not through the code under test.
  Pubkey registry() const {
    const PdaSeed seeds[] = {PdaSeed::text("registry")};
    return find_program_address(seeds, program())->address;
  }

  // The one protocol instruction of each landed send, oldest first.
  std::vector<LoggedInstruction> landed() { return landed_instructions(node_.log(), true); }

  // Builds a registry account with the magic at byte 0, a key at 8, a 16-bit 1 at 80 and the
  // pool's key at 82. A key is 32 bytes, so a size of 114 ends exactly where the pool's key does
  // (82 + 32).
  std::vector<uint8_t> registry_bytes(size_t size) const {
    AccountBuilder b(size);
    b.magic("REGISTRY").key(8, fixture_key(1)).u16(80, 1).key(82, pool_);
    return b.bytes();
  }
};

// Runs each case twice, first as a dry run and then for real, and compares what the node recorded
// with the expected program, accounts and data. The accounts are compared as ordered lists, so a
// right set in the wrong order fails too.
TEST_F(RegistryToolsTest, EachToolSendsItsInstructionToTheRegistryAddress) {
  const std::string me = b58(user_.pubkey);
  const std::string reg = b58(registry());
  struct Case {
    std::string name;
    mcp::ToolHandler tool;
    // Holds no key pair, since with_keypair adds it for each call.
    json args;
    std::vector<LoggedAccount> accounts;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"init",
       tool_init_registry,
       json::object(),
       {{reg, "w"}, {me, "sw"}, {b58(kSystemProgramId), "-"}},
       "1807f6e5d4c3b2a1"},
      {"register",
       tool_register_pool,
       {{"pool", b58(pool_)}},
       {{reg, "w"}, {b58(pool_), "-"}, {me, "sw"}},
       "291807f6e5d4c3b2"},
      {"unregister",
       tool_unregister_pool,
       {{"pool", b58(pool_)}},
       {{reg, "w"}, {b58(pool_), "-"}, {me, "sw"}},
       "30291807f6e5d4c3"},
      {"initiate",
       tool_transfer_registry_authority,
       {{"step", 0}, {"new_authority", b58(new_authority_)}},
       {{reg, "w"}, {me, "sw"}, {b58(new_authority_), "-"}},
       "4130291807f6e5d4"},
      // Steps 1 and 2 do not read "new_authority", not even a bad one.
      {"complete",
       tool_transfer_registry_authority,
       {{"step", 1}, {"new_authority", "not a key"}},
       {{reg, "w"}, {me, "sw"}},
       "524130291807f6e5"},
      {"cancel",
       tool_transfer_registry_authority,
       {{"step", 2}},
       {{reg, "w"}, {me, "sw"}},
       "261504938271600f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate copy, so that setting dry_run here does not leak into the real send, which starts
    // again from c.args.
    json dry = with_keypair(c.args);
    dry["dry_run"] = true;
    const std::string simulated = call(c.tool, dry);
    EXPECT_TRUE(simulated.starts_with("Simulation: WOULD SUCCEED")) << simulated;
    // The dry run must have landed nothing. Because the expected count is zero, this also relies
    // on the node having been reset after the previous case.
    const size_t before = landed().size();
    EXPECT_EQ(before, 0u);
    node_.admin("expire-blockhash");
    const std::string sent = call(c.tool, with_keypair(c.args));
    EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent;
    const auto ixs = landed();
    // Must be an ASSERT: the lines below index ixs[0], which would be out of range if nothing had
    // landed.
    ASSERT_EQ(ixs.size(), 1u);
    EXPECT_EQ(ixs[0].program, b58(program()));
    EXPECT_EQ(ixs[0].accounts, c.accounts);
    EXPECT_EQ(ixs[0].data, c.data);
    // Clears the log and sets the fixture up again, so the next case also starts with no landed
    // instruction and can expect exactly one after its send.
    node_.reset();
    SetUp();
  }
  EXPECT_TRUE(all_signatures_verified());
}

// Several cases carry two faults at once, and the expected text shows which check comes first. A
// value of the wrong JSON type, such as a number for pool or "0" for step, is answered as missing
// rather than as invalid. The text "0OIl" is made of the four letters and digits that the base58
// alphabet leaves out, so it cannot decode.
TEST_F(RegistryToolsTest, RefusalsReplyTheirTextsInOrderAndSendNothing) {
  const std::string pool = b58(pool_);
  struct Case {
    mcp::ToolHandler tool;
    json args;
    std::string reply;
  };
  const std::string no_keypair = "Failed to load keypair.";
  const std::vector<Case> cases = {
      {tool_register_pool, json::object(), "Missing required parameter: pool"},
      {tool_unregister_pool, {{"pool", 5}}, "Missing required parameter: pool"},
      // The key pair is loaded before the pool is read.
      {tool_register_pool, {{"pool", "bad!"}, {"keypair", "/nope.json"}}, no_keypair},
      {tool_register_pool, with_keypair({{"pool", "bad!"}}), "Invalid pool address."},
      {tool_unregister_pool, with_keypair({{"pool", ""}}), "Invalid pool address."},
      {tool_init_registry, {{"keypair", "/nope.json"}}, no_keypair},
      {tool_init_registry, with_keypair({{"dry_run", "yes"}}), mcp::format_not_boolean("dry_run")},
      {tool_transfer_registry_authority, with_keypair({}), "Missing required parameter: step"},
      {tool_transfer_registry_authority, with_keypair({{"step", "0"}}),
       "Missing required parameter: step"},
      {tool_transfer_registry_authority, with_keypair({{"step", 3}}), "step must be 0, 1, or 2"},
      {tool_transfer_registry_authority, with_keypair({{"step", -1}}), "step must be 0, 1, or 2"},
      // The step is checked before the key pair.
      {tool_transfer_registry_authority,
       {{"step", 9}, {"keypair", "/nope.json"}},
       "step must be 0, 1, or 2"},
      {tool_transfer_registry_authority, {{"step", 0}, {"keypair", "/nope.json"}}, no_keypair},
      {tool_transfer_registry_authority, with_keypair({{"step", 0}}),
       "Missing required parameter: new_authority (for step=0)"},
      {tool_transfer_registry_authority, with_keypair({{"step", 0}, {"new_authority", "0OIl"}}),
       "Invalid new_authority address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call(c.tool, c.args), c.reply);
  }
  // Nothing is reset inside the loop, so this one check covers all the cases: none of them may
  // have sent a transaction.
  EXPECT_TRUE(transactions().empty());
}

// A failure raised by the program has to reach the caller as readable reply text, both from a
// simulation and from a real send.
TEST_F(RegistryToolsTest, AProgramErrorIsTheReplyNotTheHandlersError) {
  // Code 6000 is 0x1770 in hexadecimal, the form in which the simulated reply is expected to show
  // it.
  node_.admin("program-error", R"({"code":6000,"count":5})");
  const std::string dry =
      call(tool_register_pool, with_keypair({{"pool", b58(pool_)}, {"dry_run", true}}));
  EXPECT_TRUE(dry.starts_with("Simulation: WOULD FAIL\n")) << dry;
  EXPECT_NE(dry.find("custom program error: 0x1770"), std::string::npos) << dry;
  EXPECT_TRUE(dry.ends_with("\nTransaction would FAIL. Check logs above.")) << dry;
  const std::string sent = call(tool_register_pool, with_keypair({{"pool", b58(pool_)}}));
  EXPECT_TRUE(sent.starts_with("Transaction FAILED: ")) << sent;
  // The failed send must not count as landed, even though the call produced a normal reply.
  EXPECT_TRUE(landed().empty());
}

// Checks both halves of the selection, the owning program and the magic, by adding one account
// that fails each of them next to the one that passes both.
TEST_F(RegistryToolsTest, ListShowsRegistryAccountsOnly) {
  const Pubkey reg = fixture_key(0x60);
  preload(reg, program(), registry_bytes(114));
  // Neither another program's registry nor the program's other accounts are listed.
  preload(fixture_key(0x61), kTokenProgramId, registry_bytes(114));
  AccountBuilder other(114);
  // Differs from the real magic only in its eighth and last byte, so a filter that compared a
  // shorter prefix would wrongly list this account.
  other.magic("REGISTRx");
  preload(fixture_key(0x62), program(), other.bytes());
  EXPECT_EQ(call(tool_list_registered_pools, json::object()),
            "Pool Registry (1 account(s) found, showing up to 1)\n\n"
            "1. Address: " +
                b58(reg) +
                " | Data Size: 114 bytes\n"
                "\nNote: Registry data requires specialized parsing for full pool listing "
                "details.");
  const std::string magic = "REGISTRY";
  const std::string filter =
      R"({"memcmp":{"offset":0,"bytes":")" +
      base58_encode(std::span(reinterpret_cast<const uint8_t*>(magic.data()), magic.size())) +
      R"("}})";
  // Looks at the request itself, which shows that the node was asked to filter by the magic, in
  // base58 at offset 0, instead of the tool sorting the accounts out afterwards.
  EXPECT_NE(node_.last_request().find(filter), std::string::npos) << node_.last_request();
}

// Uses 101 accounts, one more than the largest limit, so that the cap of 100 is visible. The
// heading must still give all 101 as found, whatever the limit.
TEST_F(RegistryToolsTest, ListLimitIsOneToAHundred) {
  std::vector<std::string> accounts;
  for (int i = 0; i < 101; ++i) {
    Pubkey at{};
    at.bytes.fill(0x70);
    // The other bytes are the same in each address, so the first one, running from 0 to 100, makes
    // the addresses distinct.
    at.bytes[0] = static_cast<uint8_t>(i);
    accounts.push_back(node_account_json(at, program(), registry_bytes(82 + 32 * (i % 3))));
  }
  node_.admin("accounts", node_accounts_json(accounts));
  struct Case {
    json args;
    size_t rows;
  };
  // The text "7" gives 20 rows rather than 7: this tool takes only a JSON integer and otherwise
  // falls back to the default.
  const std::vector<Case> cases = {{json::object(), 20},    {{{"limit", 0}}, 1},
                                   {{{"limit", -5}}, 1},    {{{"limit", 1}}, 1},
                                   {{{"limit", 2}}, 2},     {{{"limit", 100}}, 100},
                                   {{{"limit", 500}}, 100}, {{{"limit", "7"}}, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const std::string reply = call(tool_list_registered_pools, c.args);
    EXPECT_TRUE(reply.starts_with("Pool Registry (101 account(s) found, showing up to " +
                                  std::to_string(c.rows) + ")\n\n"))
        << reply.substr(0, 80);
    // The last expected row must be there and the next one must not: for a limit of 20, row 20 is
    // found and row 21 is not. The leading newline anchors the number, so that "1. Address: "
    // cannot match inside row 11 or 21.
    EXPECT_NE(reply.find("\n" + std::to_string(c.rows) + ". Address: "), std::string::npos);
    EXPECT_EQ(reply.find("\n" + std::to_string(c.rows + 1) + ". Address: "), std::string::npos);
  }
}

// An empty result and a failed request must give different replies. The empty case runs first,
// while the node still answers normally; the fault added afterwards makes getProgramAccounts
// return an RPC error.
TEST_F(RegistryToolsTest, ListWithoutAccountsOrWithoutTheNode) {
  EXPECT_EQ(call(tool_list_registered_pools, json::object()),
            "No registry accounts found. The pool registry may not be initialized on this "
            "network.");
  node_.admin("faults",
              R"({"method":"getProgramAccounts","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_list_registered_pools, json::object()),
            "Failed to fetch registry accounts from RPC.");
}

}  // namespace
}  // namespace vmr::testing
