// `vmr governance` (and `vmr gov`) against the local node: the usage text, what each subcommand
// previews and sends, the proposal address and its time seed, the vote weight, and the refusals
// before anything is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/pda.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Runs governance commands against a preloaded pool and proposal, then compares the printed text
// and the recorded instructions with expected values. SetUp stores the two accounts; a test adds
// an LP balance or further proposals where it needs them, calls gov(), and reads the outcome back
// through recorded("simulate") and recorded("send"). Those lists keep growing over the runs of one
// test, so a later check counts the earlier runs too. Expected addresses are derived afresh with
// find_program_address, and expected instruction data is written as hex, two characters to a byte.
class GovCli : public PoolTradeFixture {
 protected:
  // The tests take 0x82 to 0x88 for their other keys. Of these 0x83, 0x86, 0x87 and 0x88 get no
  // account, so reusing one for a preloaded account would break the cases that rely on its
  // absence.
  const Pubkey proposal = fixture_key(0x81);

  // No LP balance is set here, so a test whose vote should succeed must call preload_user_tokens
  // first.
  void SetUp() override {
    PoolTradeFixture::SetUp();
    preload_pool(pool_fields(), pool);
    preload_proposal(proposal, pool, 256);
  }

  VmrRun gov(const std::vector<std::string>& words, bool with_keypair = true,
             std::string word = "gov") {
    return run_family(word, words, with_keypair);
  }

  // Fills in only the magic and, at byte 8, the pool key. The key takes 32 bytes, so 8 + 32 = 40
  // is the smallest size that holds it whole, and the 40 and 39 byte proposals below sit on either
  // side of that limit.
  void preload_proposal(const Pubkey& at, const Pubkey& pool_key, size_t size) {
    AccountBuilder b(size);
    b.magic("GOVPROP!").key(8, pool_key);
    preload(at, default_program_id(), b.bytes());
  }
};

// Length of the whole usage text. Together with the checks of its first and last lines it catches
// a change in the middle, so any edit that alters the length must update this number.
constexpr size_t kUsageBytes = 2174;

TEST_F(GovCli, UsageAndUnknownWords) {
  // Asking for help and giving no subcommand at all both count as success, under either spelling
  // of the command.
  for (const auto& [word, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"gov", {}}, {"governance", {}}, {"gov", {"help"}}, {"governance", {"--help"}}}) {
    SCOPED_TRACE(word + " " + args_trace(words));
    VmrRun r = gov(words, true, word);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.size(), kUsageBytes);
    EXPECT_TRUE(r.err.starts_with("USAGE:\n    vmr gov <subcommand> [options]\n\nDESCRIPTION:\n"));
    EXPECT_TRUE(r.err.ends_with("    # Cancel your proposal\n    vmr gov cancel <proposal>\n"));
  }
  VmrRun r = gov({"delegate"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Unknown governance subcommand: delegate\nUSAGE:\n")) << r.err;
  // The exact sum, 40 + 2174 + 23 = 2237 bytes, proves that nothing else is printed between or
  // after the heading, the usage and the error line.
  EXPECT_EQ(r.err.size(), std::string("Unknown governance subcommand: delegate\n").size() +
                              kUsageBytes + std::string("error: InvalidArgument\n").size());
}

TEST_F(GovCli, ProposeDerivesTheAddressFromItsCreationTime) {
  using std::chrono::system_clock;
  // The command reads the clock itself, so the test cannot know the creation second in advance. It
  // takes the time on both sides of the run and later requires before <= created <= after;
  // equality is normal, as a run can fit within one second.
  const int64_t before =
      std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
          .count();
  VmrRun r = gov({"propose", b58(pool), "--type", "3", "--value", "25"});
  const int64_t after =
      std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
          .count();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u) << r.err;
  ASSERT_EQ(sent[0].size(), 1u);
  const RecordedIx& ix = sent[0][0];
  // 210 hex characters are 105 bytes: 8 of prefix, 1 type, 7 zeros, 8 value, 64 zeros, 8 creation
  // time, 1 bump and a last number of 8. The substr below relies on this length being right.
  ASSERT_EQ(ix.data.size(), 210u);
  // Creation time at 88..95 and the bump at 96: the proposal address is derived from them.
  int64_t created = 0;
  // Byte 88 starts at character 2 * 88 = 176. The time is little-endian, so the loop goes from the
  // highest byte down: bytes 01 02 followed by zeros give 2 * 256 + 1 = 513.
  for (int i = 7; i >= 0; --i) {
    created = created * 256 + std::stoi(ix.data.substr(176 + 2 * i, 2), nullptr, 16);
  }
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  std::array<uint8_t, 8> time{};
  // Turns the number back into the eight little-endian bytes that serve as a seed; another byte
  // order would derive a different address.
  for (size_t i = 0; i < 8; ++i) time[i] = static_cast<uint8_t>(created >> (8 * i));
  const PdaSeed seeds[] = {PdaSeed::text("proposal"), PdaSeed::key(pool), PdaSeed::bytes(time)};
  const auto address = find_program_address(seeds, default_program_id());
  EXPECT_EQ(ix.program, program);
  EXPECT_EQ(ix.accounts,
            (std::vector<std::string>{b58(address->address), b58(pool), b58(lp_mint),
                                      b58(ata(lp_mint)), b58(user), b58(kSystemProgramId)}));
  // The creation time and bump come from the run and the derivation above, while the other bytes
  // are fixed. The 128 zero characters are the 64 bytes between the value and the time.
  EXPECT_EQ(ix.data,
            "00706f7270766f67"
            "03"
            "00000000000000" +
                le_hex(25) + std::string(128, '0') + le_hex(static_cast<uint64_t>(created)) +
                le_hex(address->bump, 1) + le_hex(2'672'640));
  EXPECT_NE(
      r.err.find("\n=== CREATE GOVERNANCE PROPOSAL ===\nPool:     " + b58(pool) +
                 "\nType:     ADMIN_FEE (3)\nValue:    25\nProposal: " + b58(address->address) +
                 "\n\nNote: Must hold >=0.1% of LP supply to propose.\n"
                 "Voting period: 3 days, Execution timelock: 1 day.\n\n"),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vmr pool show " + b58(pool)), std::string::npos);
}

TEST_F(GovCli, VoteEscrowsTheWholeLpBalance) {
  // No command below names an amount, so this balance must come back as the weight in the preview
  // and in the instruction data.
  preload_user_tokens(lp_mint, 123'456);
  const auto escrow = find_program_address(
      std::vector<PdaSeed>{PdaSeed::text("gov_escrow"), PdaSeed::key(pool)}, default_program_id());
  const auto vote_record = find_program_address(
      std::vector<PdaSeed>{PdaSeed::text("vote"), PdaSeed::key(proposal), PdaSeed::key(user)},
      default_program_id());
  const std::vector<std::string> accounts = {
      b58(vote_record->address), b58(proposal),        b58(pool), b58(lp_mint),
      b58(ata(lp_mint)),         b58(escrow->address), b58(user), token_program,
      b58(kSystemProgramId)};
  // Only the direction byte differs between the two votes: 01 is for and 00 is against. Each bump
  // is a single byte placed before an 8-byte number, so the order of the pieces matters.
  auto data = [&](const char* direction) {
    return "0065746f76766f67" + std::string(direction) + le_hex(vote_record->bump, 1) +
           le_hex(123'456) + le_hex(1'503'360) + le_hex(escrow->bump, 1) + le_hex(2'039'280);
  };

  VmrRun dry = gov({"vote", b58(proposal), "--for", "--against", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.err.find("\n=== VOTE ON PROPOSAL ===\nProposal: " + b58(proposal) +
                         "\nVote:     AGAINST\nWeight:   123456 LP tokens\nMode:     DRY RUN\n\n"
                         "Note: LP tokens will be escrowed during voting period.\n\n"),
            std::string::npos)
      << dry.err;
  EXPECT_TRUE(recorded("send").empty());
  // Looks only at the last instruction of the last simulated transaction, so others placed before
  // it would pass. The check of the sent vote further down is stricter and allows exactly one
  // instruction.
  EXPECT_EQ(recorded("simulate").back().back(), (RecordedIx{program, accounts, data("00")}));

  // The last of --against and --for wins; a word taken by --keypair is not a vote word.
  VmrRun r = gov({"vote", b58(proposal), "--against", "--keypair", keypair_path, "--for"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Vote:     FOR\n"), std::string::npos);
  EXPECT_NE(r.err.find("vmr gov execute " + b58(proposal)), std::string::npos) << r.err;
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<RecordedIx>{{program, accounts, data("01")}}));
}

// The same refusal is expected before this test sets any LP balance and again with a balance of
// zero. The first vote also names no direction, yet it is the missing tokens that are reported.
TEST_F(GovCli, VoteNeedsLpTokens) {
  VmrRun none = gov({"vote", b58(proposal)});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(none.err.starts_with("Error: No LP tokens found for voting\n")) << none.err;
  preload_user_tokens(lp_mint, 0);
  VmrRun zero = gov({"vote", b58(proposal), "--against"});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_TRUE(zero.err.starts_with("Error: No LP tokens found for voting\n")) << zero.err;
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());
}

TEST_F(GovCli, ExecuteUsesTheProposalsPoolAndCancelReadsNothing) {
  const Pubkey short_proposal = fixture_key(0x82);
  preload_proposal(short_proposal, pool, 40);  // the command takes any proposal of 40 bytes
  VmrRun execute = gov({"execute", b58(short_proposal)});
  EXPECT_EQ(execute.exit_code, 0) << execute.err;
  EXPECT_NE(
      execute.err.find("\n=== EXECUTE PROPOSAL ===\nProposal: " + b58(short_proposal) +
                       "\n\nRequirements: Proposal must have passed and timelock expired.\n\n"),
      std::string::npos)
      << execute.err;
  // No account is stored at this key, so a cancel that tried to read its proposal would fail here.
  const Pubkey anywhere = fixture_key(0x83);
  VmrRun cancel = gov({"cancel", b58(anywhere), "--priority-fee", "5"});
  EXPECT_EQ(cancel.exit_code, 0) << cancel.err;
  EXPECT_NE(cancel.err.find("\n=== CANCEL PROPOSAL ===\nProposal: " + b58(anywhere) +
                            "\n\nNote: Only the original proposer can cancel.\n\n"),
            std::string::npos);
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 2u);
  // The command line named only the proposal, so the pool in the account list can only have come
  // from the proposal's own data.
  EXPECT_EQ(sent[0],
            (std::vector<RecordedIx>{
                {program, {b58(short_proposal), b58(pool), b58(user)}, "63657865766f6700"}}));
  // A priority fee puts two instructions, the compute limit and then the price, in front of the
  // program's own. The execute above was given no fee and sent its instruction alone.
  EXPECT_EQ(sent[1],
            (std::vector<RecordedIx>{cu_limit_ix(150'000),
                                     cu_price_ix(5),
                                     {program, {b58(anywhere), b58(user)}, "6c636e63766f6700"}}));
  VmrRun dry = gov({"execute", b58(proposal), "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.err.find("Proposal: " + b58(proposal) + "\nMode:     DRY RUN\n\n"),
            std::string::npos);
  // Still the two from before: the dry run added nothing to the list.
  EXPECT_EQ(recorded("send").size(), 2u);
}

TEST_F(GovCli, EverySubcommandDryRunsWithoutSending) {
  // Voting is refused at a zero balance, so the vote case needs some LP tokens to reach its
  // simulation.
  preload_user_tokens(lp_mint, 10);
  const std::string p = b58(pool), q = b58(proposal);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"propose", p, "--type", "1", "--value", "20", "--dry-run"},
       "\nMode:     DRY RUN\n\nNote: Must hold >=0.1% of LP supply to propose.\n"},
      {{"vote", q, "--dry-run"},
       "\nMode:     DRY RUN\n\nNote: LP tokens will be escrowed during voting period.\n"},
      {{"execute", q, "--dry-run"}, "\nMode:     DRY RUN\n\nRequirements: "},
      {{"cancel", q, "--dry-run"},
       "\nMode:     DRY RUN\n\nNote: Only the original proposer can cancel.\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(args_trace(cases[i].first));
    VmrRun r = gov(cases[i].first);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(cases[i].second), std::string::npos) << r.err;
    // The list grows over the loop, so i + 1 means that this run simulated exactly one
    // transaction.
    EXPECT_EQ(recorded("simulate").size(), i + 1);
  }
  EXPECT_TRUE(recorded("send").empty());
}

TEST_F(GovCli, RefusalsBeforeAnythingIsSent) {
  const Pubkey tiny = fixture_key(0x84);
  // One byte short of the 40 that execute accepts.
  preload_proposal(tiny, pool, 39);
  const Pubkey orphan = fixture_key(0x85);
  // The proposal itself is readable but points at a pool without an account, which makes the vote
  // fail at its second lookup.
  preload_proposal(orphan, fixture_key(0x86), 256);
  const std::string p = b58(pool);
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err;
  };
  // Words are judged before accounts are read. Type 256 does not fit the single type byte and gets
  // the same answer as a missing --type, whereas 0 and 6 fit and fail the 1-5 range; a value that
  // is not a number counts as missing. The characters of 0OIl are the four that Base58 leaves out,
  // and the message gives the length of the word instead of the word itself. Naming a proposal as
  // the pool finds an account but not a pool.
  const std::vector<Case> cases = {
      {{"propose"},
       1,
       "Error: Pool address required\nUsage: vmr gov propose <pool> --type <n> --value <n>\n"},
      {{"vote"},
       1,
       "Error: Proposal address required\nUsage: vmr gov vote <proposal> [--for|--against]\n"},
      {{"execute"}, 1, "Error: Proposal address required\nUsage: vmr gov execute <proposal>\n"},
      {{"cancel"}, 1, "Error: Proposal address required\nUsage: vmr gov cancel <proposal>\n"},
      {{"propose", "0OIl", "--type", "1", "--value", "1"},
       1,
       "Error: Invalid pool address '<not an address: 4 characters>'\n"},
      {{"cancel", "0OIl"}, 1, "Error: Invalid proposal address '<not an address: 4 characters>'\n"},
      {{"propose", p, "--value", "20"},
       1,
       "Error: --type required (1=fee, 2=amp, 3=admin-fee, 4=pause, 5=authority)\n"},
      {{"propose", p, "--type", "256", "--value", "20"},
       1,
       "Error: --type required (1=fee, 2=amp, 3=admin-fee, 4=pause, 5=authority)\n"},
      {{"propose", p, "--type", "1"}, 1, "Error: --value required\n"},
      {{"propose", p, "--type", "1", "--value", "twenty"}, 1, "Error: --value required\n"},
      {{"propose", p, "--type", "6", "--value", "20"},
       1,
       "Error: Invalid proposal type. Must be 1-5.\n"},
      {{"propose", p, "--type", "0", "--value", "20"},
       1,
       "Error: Invalid proposal type. Must be 1-5.\n"},
      {{"propose", b58(fixture_key(0x87)), "--type", "1", "--value", "1"},
       1,
       "Error: Pool not found\n"},
      {{"propose", b58(proposal), "--type", "1", "--value", "1"}, 1, "Error: Invalid pool data\n"},
      {{"execute", b58(tiny)}, 1, "Error: Invalid proposal data\n"},
      {{"vote", b58(fixture_key(0x88))}, 1, "Error: Proposal not found\n"},
      {{"vote", b58(orphan)}, 1, "Error: Pool not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = gov(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Compares the beginning only, so the closing error line is left unchecked.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_TRUE(recorded("send").empty());
  // A refusal must come before the simulation as well, not just before the send.
  EXPECT_TRUE(recorded("simulate").empty());
}

TEST_F(GovCli, KeypairAndNetworkFailures) {
  VmrRun none = gov({"cancel", b58(proposal)}, false);
  EXPECT_EQ(none.exit_code, 1);
  // The whole output is compared, so no preview may be printed ahead of the missing key pair.
  EXPECT_EQ(none.err, "Error: No keypair specified.\nerror: InvalidArgument\n");
  // A key pair that does not load ends with the loader's own error.
  VmrRun bad = gov({"cancel", b58(proposal), "--keypair", "/nonexistent/id.json"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(
      bad.err.ends_with("Error: Failed to load keypair: error.FileNotFound\n"
                        "error: InvalidArgument\n"))
      << bad.err;
  // Calls run_vmr directly to choose its own node address. Execute suits this case because it has
  // to read the proposal first; cancel reads nothing and would not show a failed fetch. The status
  // is 2, apart from the 1 of a refused argument.
  VmrRun unreachable = run_vmr({"--rpc-url", "http://127.0.0.1:1", "gov", "execute", b58(proposal)},
                               {{"VELMOR_KEYPAIR", keypair_path}});
  EXPECT_EQ(unreachable.exit_code, 2) << unreachable.err;
  // The node that did not answer is named, then the read that needed it.
  EXPECT_TRUE(
      unreachable.err.starts_with("Error: no answer from the RPC node at http://127.0.0.1:1 ("))
      << unreachable.err;
  EXPECT_NE(unreachable.err.find("\nError fetching proposal: error."), std::string::npos)
      << unreachable.err;
  EXPECT_TRUE(recorded("send").empty());
}

}  // namespace
}  // namespace vmr::testing
