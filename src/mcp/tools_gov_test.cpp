// The governance tools: their own propose and vote forms to exact bytes, and each tool against
// the local node (refusals, a dry run and recorded sends).
#include "mcp/tools_gov.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/instruction_expect.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::mcp {
namespace {

using vmr::testing::b58;
using vmr::testing::ExpectedAccount;
using vmr::testing::fixture_key;
using vmr::testing::gov_proposal_account;
using vmr::testing::GovFields;
using vmr::testing::instruction_matches;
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
using vmr::testing::test_key;

TEST(ToolGovInstructions, ShortProposeAndVoteForms) {
  const Pubkey program = test_key(0xEE);
  Instruction ix;
  // Fills the buffer with a non-zero pattern first, so that a padding byte the builder failed to
  // write would show up as 5A instead of 00.
  ix.data.fill(0x5A);
  // Each account gets its own key and each byte of the value is different, so swapped accounts or
  // a wrong byte order cannot go unnoticed. The value is stored little-endian and thus appears
  // reversed, from 08 down to 01.
  tool_gov_propose_ix(ix, program, test_key(1), test_key(2), test_key(3), test_key(4), test_key(5),
                      4, 0x0102030405060708);
  EXPECT_TRUE(instruction_matches(ix, program,
                                  {{test_key(1), "sw"},
                                   {test_key(2), "-"},
                                   {test_key(3), "-"},
                                   {test_key(4), "-"},
                                   {test_key(5), "sw"},
                                   {kSystemProgramId, "-"}},
                                  "00706F7270766F67"
                                  "04"
                                  "00000000000000"
                                  "0807060504030201"));

  // The same instruction object is filled again, going from 24 bytes of data to 9, so the match
  // also depends on the earlier contents being replaced.
  tool_gov_vote_ix(ix, program, test_key(1), test_key(2), test_key(3), test_key(4), test_key(5),
                   test_key(6), true);
  const std::vector<ExpectedAccount> vote_accounts = {{test_key(1), "w"}, {test_key(2), "w"},
                                                      {test_key(3), "-"}, {test_key(4), "-"},
                                                      {test_key(5), "-"}, {test_key(6), "s"}};
  EXPECT_TRUE(instruction_matches(ix, program, vote_accounts, "0065746F76766F6701"));
  // Only the direction differs from the call above, so the accounts stay the same and just the
  // last data byte changes from 01 to 00.
  tool_gov_vote_ix(ix, program, test_key(1), test_key(2), test_key(3), test_key(4), test_key(5),
                   test_key(6), false);
  EXPECT_TRUE(instruction_matches(ix, program, vote_accounts, "0065746F76766F6700"));
}

TEST(ToolGovInstructions, VoteRecordSeedIsGovvote) {
  const Pubkey program = test_key(0xEE), proposal = test_key(1), voter = test_key(2);
  const PdaSeed seeds[] = {PdaSeed::text("govvote"), PdaSeed::key(proposal), PdaSeed::key(voter)};
  EXPECT_EQ(derive_tool_gov_vote_record(program, proposal, voter)->address,
            find_program_address(seeds, program)->address);
  // With "vote" as the text and the same two keys, the address must differ, so records made under
  // the two seeds cannot land on each other.
  const PdaSeed command_seeds[] = {PdaSeed::text("vote"), PdaSeed::key(proposal),
                                   PdaSeed::key(voter)};
  EXPECT_NE(derive_tool_gov_vote_record(program, proposal, voter)->address,
            find_program_address(command_seeds, program)->address);
}

// Gives each test a reset node, a funded user whose key pair lies in a file, a pool, and a
// proposal that points to that pool. Tests normally go through call(), which runs a handler
// against this node, and then inspect sends() to see what was really submitted.
class McpGovToolsTest : public ::testing::Test {
 protected:
  const Pubkey program = default_program_id();
  const Pubkey pool = fixture_key(0xB1), proposal = fixture_key(0xB4);
  const Pubkey lp_mint = fixture_key(6);  // the pool fixture's

  void SetUp() override {
    node_.reset();
    // A fixed seed gives the same user address in every run, so addresses derived from it are
    // stable too.
    std::array<uint8_t, 32> seed{};
    seed.fill(0x42);
    auto kp = keypair_from_seed(seed);
    ASSERT_TRUE(kp.has_value());
    user = kp->public_key;
    keypair_path = make_temp_dir() + "/id.json";
    // Writes the secret key as a JSON array of numbers. Each byte is followed by a comma and the
    // last comma is then overwritten by the closing bracket: bytes 7 and 9 give "[7,9," and then
    // "[7,9]".
    std::string json = "[";
    for (uint8_t b : kp->secret) json += std::to_string(b) + ",";
    json.back() = ']';
    FILE* f = std::fopen(keypair_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(json.c_str(), f);
    std::fclose(f);
    // The user pays the transaction fees, so the account needs lamports before anything can be
    // confirmed.
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":5000000000})");
    preload(pool, pool_account({}).bytes());
    GovFields g;
    // Vote and execute take the pool from the proposal's data, so it has to name the pool
    // preloaded above; otherwise a vote would stop at a missing pool.
    g.pool = pool;
    preload(proposal, gov_proposal_account(g).bytes());
  }
  // Without an explicit owner the account belongs to the program under test, which lets even
  // malformed data get past an ownership check and reach the parser.
  void preload(const Pubkey& at, const std::vector<uint8_t>& data, const Pubkey* owner = nullptr) {
    node_.admin("accounts",
                node_accounts_json({node_account_json(at, owner ? *owner : program, data)}));
  }
  // Built anew for each call, so a random source that a test puts into seams_ takes effect from
  // the next call on.
  McpEndpoint endpoint() const {
    McpEndpoint out{"localhost", node_.url(), program};
    out.seams = seams_;
    return out;
  }

  std::string call(ToolHandler tool, const std::string& arguments, bool with_keypair = true) {
    Json args = Json::parse(arguments);
    // Overwrites any keypair already in the arguments. A test that wants a different path must
    // either pass false or call the handler directly.
    if (with_keypair) args["keypair"] = keypair_path;
    auto reply = tool(endpoint(), &args);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or("").text;
  }

  std::vector<LoggedTransaction> sends() {
    std::vector<LoggedTransaction> out;
    // Simulations and account reads are logged too, so only entries of kind "send" count as
    // submitted. The whole log is parsed each time, which makes the result cumulative within a
    // test.
    for (auto& t : parse_node_log(node_.log())) {
      if (t.kind == "send") out.push_back(t);
    }
    return out;
  }

  LocalNode& node_ = LocalNode::instance();
  Pubkey user{};
  std::string keypair_path;
  Seams seams_;  // the tools' random source: the system's unless a test set one
};

TEST_F(McpGovToolsTest, CreateProposalSignsWithAFreshProposalKeyPair) {
  // With the random source fixed, the key pair the tool generates is known beforehand: the same 32
  // bytes put through keypair_from_seed give the address expected in the log.
  seams_.random = [](std::span<uint8_t> seed) { std::ranges::fill(seed, 0x79); };
  std::array<uint8_t, 32> seed{};
  seed.fill(0x79);
  const Pubkey fresh = keypair_from_seed(seed)->public_key;
  // The description is not a parameter of this tool. It is passed to show that an extra argument
  // neither causes a refusal nor changes the instruction.
  const std::string args =
      R"({"pool":")" + b58(pool) + R"(","prop_type":2,"value":5000,"description":"ignored"})";
  // The dry run uses the same random bytes and so the same proposal address as the real send
  // below. That works because a simulation leaves no account behind.
  const std::string dry =
      call(tool_create_proposal,
           R"({"pool":")" + b58(pool) + R"(","prop_type":2,"value":5000,"dry_run":true})");
  EXPECT_TRUE(dry.starts_with("Simulation: WOULD SUCCEED")) << dry;
  EXPECT_TRUE(sends().empty());

  EXPECT_TRUE(call(tool_create_proposal, args).starts_with("Transaction CONFIRMED"));
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  ASSERT_EQ(txs[0].instructions.size(), 1u);
  const LoggedInstruction& ix = txs[0].instructions[0];
  EXPECT_EQ(ix.program, b58(program));
  const Pubkey proposer_lp = derive_ata(user, lp_mint, kTokenProgramId).value();
  // The proposal's "s" flag shows that the generated key pair really signed, next to the user.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(fresh), "sw"},
                                                     {b58(pool), "-"},
                                                     {b58(lp_mint), "-"},
                                                     {b58(proposer_lp), "-"},
                                                     {b58(user), "sw"},
                                                     {b58(kSystemProgramId), "-"}}));
  // Type 2 sits right after the tag, followed by seven zero bytes. 5000 is 0x1388, so the value's
  // bytes begin with 88 13.
  EXPECT_EQ(ix.data,
            "00706f7270766f67"
            "02"
            "00000000000000" +
                le_hex(5000));
}

TEST_F(McpGovToolsTest, CreateProposalRefusals) {
  const Pubkey not_pool = fixture_key(0xC1);
  // Zero bytes under the program's ownership: the account exists and has the right owner, so the
  // refusal comes from parsing and not from an earlier check.
  preload(not_pool, std::vector<uint8_t>(1024, 0));
  const std::string p = R"("pool":")" + b58(pool) + R"(")";
  struct Row {
    std::string arguments;
    std::string reply;
  };
  // Each row breaks one thing. A misspelt "proposal_type" counts as a missing prop_type, and 261
  // guards against narrowing before the range check, since its low byte is 5. The last rows get
  // past the argument checks and fail on the address, the lookup or the pool's contents.
  const std::vector<Row> rows = {
      {R"({"prop_type":1,"value":1})", "Missing required parameter: pool"},
      {"{" + p + R"(,"proposal_type":1,"value":1})", "Missing required parameter: prop_type (1-5)"},
      {"{" + p + R"(,"prop_type":1})", "Missing required parameter: value"},
      {"{" + p + R"(,"prop_type":1,"value":-1})", "value must be non-negative."},
      {"{" + p + R"(,"prop_type":0,"value":1})",
       "prop_type must be 1-5 (1=Fee, 2=Amp, 3=AdminFee, 4=Pause, 5=Authority)."},
      {"{" + p + R"(,"prop_type":6,"value":1})",
       "prop_type must be 1-5 (1=Fee, 2=Amp, 3=AdminFee, 4=Pause, 5=Authority)."},
      {"{" + p + R"(,"prop_type":261,"value":1})",
       "prop_type must be 1-5 (1=Fee, 2=Amp, 3=AdminFee, 4=Pause, 5=Authority)."},
      {R"({"pool":"bad!","prop_type":1,"value":1})", "Invalid pool address."},
      {R"({"pool":")" + b58(fixture_key(0xC2)) + R"(","prop_type":1,"value":1})",
       "Pool account not found."},
      {R"({"pool":")" + b58(not_pool) + R"(","prop_type":1,"value":1})",
       "Failed to parse pool data."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arguments);
    EXPECT_EQ(call(tool_create_proposal, r.arguments), r.reply);
  }
  // Calls the handler directly because call() would replace the bad path with the fixture's
  // working key file.
  Json args = Json::parse("{" + p + R"(,"prop_type":1,"value":1,"keypair":"/nonexistent"})");
  EXPECT_EQ(*tool_create_proposal(endpoint(), &args), kKeypairFailedVarText);
  // Comes after the table, since with this fault in place the rows that expect a missing or
  // unparsable pool would get the fetch failure instead.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_create_proposal, "{" + p + R"(,"prop_type":1,"value":1})"),
            "Failed to fetch pool data from RPC.");
  EXPECT_TRUE(sends().empty());
}

TEST_F(McpGovToolsTest, VoteForOnlyWhenVoteForIsTrue) {
  const Pubkey voter_lp = derive_ata(user, lp_mint, kTokenProgramId).value();
  const PdaSeed seeds[] = {PdaSeed::text("govvote"), PdaSeed::key(proposal), PdaSeed::key(user)};
  const Pubkey record = find_program_address(seeds, program)->address;
  const std::string p = R"("proposal":")" + b58(proposal) + R"(")";
  // Covers an absent, a false and a true vote_for. The first two must give identical instructions,
  // which is why the expected direction bytes below read 00, 00, 01.
  for (std::string_view vote : {"", R"(,"vote_for":false)", R"(,"vote_for":true)"}) {
    // A fresh blockhash each time, so equal votes are not one duplicate transaction.
    node_.admin("expire-blockhash");
    EXPECT_TRUE(call(tool_vote_proposal, "{" + p + std::string(vote) + "}")
                    .starts_with("Transaction CONFIRMED"))
        << vote;
  }
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 3u);
  // The user appears as "sw" although the vote instruction asks only for a signer: as fee payer,
  // the account is writable in the transaction.
  const std::vector<LoggedAccount> accounts = {{b58(record), "w"},   {b58(proposal), "w"},
                                               {b58(pool), "-"},     {b58(lp_mint), "-"},
                                               {b58(voter_lp), "-"}, {b58(user), "sw"}};
  const char* expected[] = {"00", "00", "01"};
  for (size_t i = 0; i < txs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(txs[i].instructions.size(), 1u);
    EXPECT_EQ(txs[i].instructions[0].accounts, accounts);
    EXPECT_EQ(txs[i].instructions[0].data, std::string("0065746f76766f67") + expected[i]);
  }
}

TEST_F(McpGovToolsTest, EveryToolDryRunsWithoutSending) {
  const std::string q = R"("proposal":")" + b58(proposal) + R"(","dry_run":true)";
  // One valid call per tool. The seams are left alone here, so the created proposal gets a truly
  // random address, and only the start of each reply is compared.
  const std::vector<std::pair<ToolHandler, std::string>> calls = {
      {tool_create_proposal,
       R"({"pool":")" + b58(pool) + R"(","prop_type":1,"value":20,"dry_run":true})"},
      {tool_vote_proposal, "{" + q + R"(,"vote_for":true})"},
      {tool_execute_proposal, "{" + q + "}"},
      {tool_cancel_proposal, "{" + q + "}"},
  };
  for (const auto& [tool, arguments] : calls) {
    SCOPED_TRACE(arguments);
    const std::string reply = call(tool, arguments);
    EXPECT_TRUE(reply.starts_with("Simulation: WOULD SUCCEED")) << reply;
  }
  EXPECT_TRUE(sends().empty());
}

TEST_F(McpGovToolsTest, ExecuteNeedsAWholeProposalAndCancelReadsNothing) {
  const std::string p = R"({"proposal":")" + b58(proposal) + R"("})";
  // Execute gets only the proposal's address, so the pool in the logged accounts must have come
  // from the stored proposal.
  EXPECT_TRUE(call(tool_execute_proposal, p).starts_with("Transaction CONFIRMED"));
  EXPECT_TRUE(call(tool_cancel_proposal, p).starts_with("Transaction CONFIRMED"));
  // Nothing is read for cancel: any valid address will do.
  EXPECT_TRUE(call(tool_cancel_proposal, R"({"proposal":")" + b58(fixture_key(0xC3)) + R"("})")
                  .starts_with("Transaction CONFIRMED"));
  const auto txs = sends();
  ASSERT_EQ(txs.size(), 3u);
  EXPECT_EQ(
      txs[0].instructions[0].accounts,
      (std::vector<LoggedAccount>{{b58(proposal), "w"}, {b58(pool), "w"}, {b58(user), "sw"}}));
  EXPECT_EQ(txs[0].instructions[0].data,
            "6365786576"
            "6f6700");
  EXPECT_EQ(txs[1].instructions[0].accounts,
            (std::vector<LoggedAccount>{{b58(proposal), "w"}, {b58(user), "sw"}}));
  EXPECT_EQ(txs[1].instructions[0].data, "6c636e63766f6700");

  // The tools decode the whole proposal: 199 bytes is refused where the command takes 40.
  GovFields g;
  g.pool = pool;
  const Pubkey short_proposal = fixture_key(0xC4);
  preload(short_proposal, gov_proposal_account(g, 199).bytes());
  const Pubkey no_pool = fixture_key(0xC5);
  // Changes the pool for the next account only; the short proposal's bytes have already been
  // produced. Nothing is preloaded at this pool address, so the proposal decodes and the vote then
  // fails on the pool lookup.
  g.pool = fixture_key(0xC6);
  preload(no_pool, gov_proposal_account(g).bytes());
  struct Row {
    ToolHandler tool;
    std::string arguments;
    std::string reply;
  };
  // The rows follow the order of checks: argument present, address valid, proposal found, proposal
  // decoded, pool found. "0" is refused because that character is not in the base58 alphabet, and
  // a dry_run of 1 because a number is not taken as a boolean.
  const std::vector<Row> rows = {
      {tool_execute_proposal, "{}", "Missing required parameter: proposal"},
      {tool_vote_proposal, "{}", "Missing required parameter: proposal"},
      {tool_cancel_proposal, "{}", "Missing required parameter: proposal"},
      {tool_cancel_proposal, R"({"proposal":"0"})", "Invalid proposal address."},
      {tool_execute_proposal, R"({"proposal":")" + b58(short_proposal) + R"("})",
       "Failed to parse proposal data."},
      {tool_vote_proposal, R"({"proposal":")" + b58(short_proposal) + R"("})",
       "Failed to parse proposal data."},
      {tool_execute_proposal, R"({"proposal":")" + b58(fixture_key(0xC7)) + R"("})",
       "Proposal account not found."},
      {tool_vote_proposal, R"({"proposal":")" + b58(no_pool) + R"("})", "Pool account not found."},
      {tool_execute_proposal, R"({"proposal":")" + b58(proposal) + R"(","dry_run":1})",
       format_not_boolean("dry_run")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arguments);
    EXPECT_EQ(call(r.tool, r.arguments), r.reply);
  }
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(call(tool_execute_proposal, p), "Failed to fetch proposal data from RPC.");
  // Still the three sends from the start of the test, so none of the refused calls submitted
  // anything.
  EXPECT_EQ(sends().size(), 3u);
}

}  // namespace
}  // namespace vmr::mcp
