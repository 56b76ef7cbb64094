// `vmr farm` transactions against the local node: each subcommand's dry run (simulated, nothing
// sent) and one real send as the node recorded it, instruction by instruction with exact data,
// the previews, and every refusal before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/farm_fixture.hpp"
#include "core/rpc_reads.hpp"
#include "support/cli_case.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Drives the farm subcommands against a local node and compares what the node recorded with
// instructions put together here by hand. SetUp loads a pool, a reward mint and a farm that joins
// them. The helpers derive position and vault addresses from their seeds and lay the data out as
// hex behind these eight-byte tags, so a wrong seed, account order or field width in a command
// shows up as a mismatch. The exit status tells the outcomes apart: 1 for a refusal, 2 for a node
// that cannot be reached, 3 for a failure in the program.
constexpr std::string_view kCreateTag = "5c3d1a2f8e0c7b6d";
constexpr std::string_view kStakeTag = "f7e2b9c3a7e1d4f8";
constexpr std::string_view kUnstakeTag = "bcf8344e65bf6641";
constexpr std::string_view kClaimTag = "9becd6e0b7625707";
constexpr std::string_view kLockTag = "ec8c025f0183fbfe";
constexpr std::string_view kClaimUnlockedTag = "1e8be85cf49385ca";

// Bumps take one byte in the data while amounts and times take eight, so they need the explicit
// width; 255 becomes "ff".
std::string hex_byte(uint8_t b) { return le_hex(b, 1); }

class FarmTxCli : public FarmFixture {
 protected:
  // The farm sits at an arbitrary key, not at the address its seeds give. Commands that take a
  // farm address must therefore use the one they were given; the create test derives the real
  // address itself.
  const Pubkey farm = fixture_key(0xC1), reward_mint = fixture_key(0xC4);

  // Also called by hand after node_.reset(), so whatever a test relies on in the node has to be
  // loaded from here or again by that test. The base class goes first because the preloads need
  // the node and keys it prepares.
  void SetUp() override {
    FarmFixture::SetUp();
    preload_standard_pool(pool_fields());
    preload_mint(reward_mint);
    FarmFields f;
    f.pool = pool;
    f.reward_mint = reward_mint;
    // The farm record carries the pool and the reward mint. Commands are given just the farm
    // address, so the vaults and token accounts they use follow from these two fields.
    preload_farm(farm, f);
  }

  // Addresses derived here from their seeds, independently of the farm code.
  ProgramAddress position() const { return pda({text("ufarm"), key(farm), key(user)}); }
  // Seeded by pool and mint, not by farm: the LP vault and the reward vault of one pool differ in
  // nothing but the mint passed in.
  ProgramAddress vault(const Pubkey& mint) const {
    return pda({text("vault"), key(pool), key(mint)});
  }

  // The protocol's instruction as the node records it.
  RecordedIx farm_ix(std::vector<Pubkey> accounts, std::string data) const {
    // Comparison with the recorded instruction is by position, so the accounts must be listed in
    // the order the program expects them. The same accounts in another order count as a failure.
    RecordedIx ix{program, {}, std::move(data)};
    for (const Pubkey& k : accounts) ix.accounts.push_back(b58(k));
    return ix;
  }
  // Data is 25 bytes: the tag (8), the amount (8), the position's bump (1) and a last eight-byte
  // number. Address and bump come from the same derivation, so they cannot disagree. The unstake
  // instruction carries neither the bump nor that last number.
  RecordedIx stake_ix(uint64_t amount) const {
    return farm_ix(
        {position().address, farm, ata(lp_mint), vault(lp_mint).address, user, kTokenProgramId,
         kSystemProgramId},
        std::string(kStakeTag) + le_hex(amount) + hex_byte(position().bump) + le_hex(1'559'040));
  }
};

// Passed in the refusal rows that expect "No keypair specified"; rows with an empty environment
// run with the fixture's usual signer.
const std::map<std::string, std::string> kNoKeypairEnv = {{"VELMOR_KEYPAIR", ""}};

// The balance of 5,000,000,000 covers the stake of 1,000,000,000, so the balance check lets it
// through. The preview divides by 10^9: 1000000000 raw units read as 1.0000 LP tokens, while the
// instruction carries the raw number.
TEST_F(FarmTxCli, StakeSendsTheStake) {
  preload_user_tokens(lp_mint, 5'000'000'000);
  expect_dry_run_then_send("farm", {"stake", b58(farm), "1000000000"}, {stake_ix(1'000'000'000)},
                           {"\n=== STAKE LP PREVIEW ===\nFarm:   " + b58(farm) +
                                "\nAmount: 1000000000 (1.0000 LP tokens)\n\n",
                            "vmr farm claim " + b58(farm), "vmr farm show " + b58(farm),
                            "vmr farm unstake " + b58(farm)});
  // The mode line belongs to a dry run, so it is looked for in a separate run and not among the
  // texts of the send above. The padding after "Mode:" is part of the expected text and differs
  // from command to command.
  EXPECT_NE(run_farm({"stake", b58(farm), "5", "--dry-run"}).err.find("Mode:   DRY RUN\n\n"),
            std::string::npos);
}

TEST_F(FarmTxCli, StakeWithAPriorityFeeAndWithoutAnLpAccount) {
  // No LP token account: nothing to check, the stake goes ahead. A fee that is no number is
  // refused, never sent as none.
  VmrRun r =
      run_farm({"stake", b58(farm), "7", "--priority-fee", "abc", "--keypair", keypair_path});
  // The fee is an optional extra, yet a bad value stops the whole command. The error is compared
  // in full, which also proves that no preview was printed before the refusal.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Invalid value for --priority-fee: 'abc'\nerror: InvalidArgument\n");
  EXPECT_TRUE(recorded("send").empty());
  r = run_farm({"stake", b58(farm), "7", "--keypair", keypair_path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One transaction with one instruction: without a fee option no compute-budget instructions are
  // added. The refused run above left no trace, or the outer list would hold two entries.
  EXPECT_EQ(recorded("send"), (std::vector<std::vector<RecordedIx>>{{stake_ix(7)}}));
  // Clears the recorded stake, so that the next comparison sees one transaction and not two. The
  // reset also drops the preloaded accounts, which is why SetUp has to follow before the next
  // command.
  node_.reset();
  SetUp();
  r = run_farm({"stake", b58(farm), "7", "--priority-fee", "9"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // With a fee the compute-unit limit and price come first and the stake last. The limit depends
  // on the command: 200,000 units here, 150,000 for a lock.
  EXPECT_EQ(
      recorded("send"),
      (std::vector<std::vector<RecordedIx>>{{cu_limit_ix(200'000), cu_price_ix(9), stake_ix(7)}}));
}

// Each bad account below is wrong in a single respect, so that the message proves which check
// caught it. The 999 LP tokens serve the last row, which asks for 1000, one more than the wallet
// holds.
TEST_F(FarmTxCli, StakeRefusals) {
  preload_user_tokens(lp_mint, 999);
  const Pubkey bad_farm = fixture_key(0xB1), orphan = fixture_key(0xB2),
               on_npool = fixture_key(0xB3), npool = fixture_key(0xB4), foreign = fixture_key(0xB5);
  // The owner is the right program and just the first bytes are overwritten, so the refusal has to
  // come from the check of the data and not from the check of the owner.
  preload(bad_farm, default_program_id(), farm_account().text(0, "FARMSWAX").bytes());
  // One set of fields is loaded twice with different pools, so the order matters. The orphan farm
  // names a pool that is not loaded anywhere, which gives "Pool not found"; the second farm names
  // the N-pool loaded below.
  FarmFields f;
  f.pool = fixture_key(0xB9);
  preload_farm(orphan, f);
  f.pool = npool;
  preload_farm(on_npool, f);
  preload(npool, default_program_id(), npool_account().bytes());
  // The reverse of the bad farm: well-formed farm bytes under the wrong owner. The command must
  // name the owner as the problem, not the data.
  preload(foreign, kTokenProgramId, farm_account().bytes());
  const std::string F = b58(farm);
  // A row holds the words, the environment, the exit status, texts the output must contain and,
  // where given, texts it must not contain. The last row uses the latter: a stake beyond the
  // balance is refused before the preview is printed.
  expect_refusals(
      "farm",
      {
          {{"stake", F},
           {},
           1,
           {"Error: Farm address and amount required\nUsage: vmr farm stake <farm> <amount>\n",
            "error: MissingArgument"}},
          {{"stake", "x0x", "5"},
           {},
           1,
           {"Error: Invalid farm address '<not an address: 3 characters>'\n", "InvalidAddress"}},
          {{"stake", F, "1.5"}, {}, 1, {"Error: Invalid amount '1.5'\n", "error: InvalidArgument"}},
          {{"stake", F, "0"}, {}, 1, {"Error: stake amount cannot be zero\n", "error: ZeroAmount"}},
          {{"stake", F, "5"},
           kNoKeypairEnv,
           1,
           {"Error: No keypair specified. Use --keypair or set in config.\n", "InvalidArgument"}},
          {{"stake", F, "5", "--keypair", "/nonexistent/id.json"},
           {},
           1,
           // The shared sending opening ends a failed load with InvalidArgument (exit status 1).
           {"Error: Failed to load keypair: error.FileNotFound\n", "error: InvalidArgument"}},
          {{"stake", b58(fixture_key(0xBA)), "5"}, {}, 1, {"Error: Farm not found\n"}},
          {{"stake", b58(bad_farm), "5"}, {}, 1, {"Error: Invalid farm data\n"}},
          {{"stake", b58(foreign), "5"},
           {},
           1,
           {"Error: Account " + b58(foreign) + " is not owned by the program " + program + "\n"}},
          {{"stake", b58(orphan), "5"}, {}, 1, {"Error: Pool not found\n"}},
          {{"stake", b58(on_npool), "5"},
           {},
           1,
           {"Error: this is an N-pool (3+ tokens). Farms work on 2-token pools only.\n"}},
          {{"stake", F, "1000"},
           {},
           1,
           {"Error: Insufficient LP balance. Have 999, need 1000\n"},
           {"PREVIEW"}},
      });
  // Calls run_vmr directly because the node's address has to be replaced by a port where nothing
  // listens. A signer is supplied, so the failure can be put down to the first fetch.
  VmrRun down = run_vmr({"--rpc-url", "http://127.0.0.1:1", "farm", "stake", F, "5"},
                        {{"VELMOR_KEYPAIR", keypair_path}});
  // Status 2 marks a failed connection. "Farm not found" above ends with 1, so a script can tell a
  // missing farm from a node that did not answer.
  EXPECT_EQ(down.exit_code, 2) << down.err;
  EXPECT_NE(down.err.find("Error fetching farm: error."), std::string::npos);
}

// The program error is scripted as decimal 6000 and reported in hex: 0x1770 is 4096 + 1792 + 112 =
// 6000. The hints for next steps must be absent, since they would suggest that the unstake had
// worked.
TEST_F(FarmTxCli, AProgramFailureFailsTheCommand) {
  script_program_error(6000);
  VmrRun r = run_farm({"unstake", b58(farm), "5"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("custom program error: 0x1770"), std::string::npos);
  EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
  EXPECT_TRUE(landed_instructions(node_.log(), true).empty());
}

// Unlike a stake, an unstake also passes the pool and leaves out the system program, and its data
// is just tag and amount, 16 bytes. Half of 10^9 raw units is previewed as 0.5000.
TEST_F(FarmTxCli, UnstakeSendsTheUnstake) {
  expect_dry_run_then_send("farm", {"unstake", b58(farm), "500000000"},
                           {farm_ix({position().address, farm, pool, ata(lp_mint),
                                     vault(lp_mint).address, user, kTokenProgramId},
                                    std::string(kUnstakeTag) + le_hex(500'000'000))},
                           {"\n=== UNSTAKE LP PREVIEW ===\nFarm:   " + b58(farm) +
                                "\nAmount: 500000000 (0.5000 LP tokens)\n\n",
                            "vmr farm stake " + b58(farm)});
  // The zero message names the action, "unstake amount" here and "stake amount" or "lock amount"
  // elsewhere, so each command needs its own row for it.
  expect_refusals(
      "farm",
      {
          {{"unstake", b58(farm)},
           {},
           1,
           {"Error: Farm address and amount required\nUsage: vmr farm unstake <farm> <amount>\n"}},
          {{"unstake", b58(farm), "0"}, {}, 1, {"Error: unstake amount cannot be zero\n"}},
          {{"unstake", b58(farm), "5"}, kNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
      });
}

// A claim has no arguments, so its data is the tag alone. The reward vault is derived from the
// pool and the farm's reward mint, and the preview shows it. The expected transaction holds just
// the claim, with no instruction before it that would create the user's reward account.
TEST_F(FarmTxCli, ClaimSendsTheClaim) {
  const Pubkey reward_vault = vault(reward_mint).address;
  expect_dry_run_then_send("farm", {"claim", b58(farm)},
                           {farm_ix({position().address, farm, pool, reward_vault, ata(reward_mint),
                                     user, kTokenProgramId},
                                    std::string(kClaimTag))},
                           {"\n=== CLAIM REWARDS PREVIEW ===\nFarm:         " + b58(farm) +
                                "\nReward Vault: " + b58(reward_vault) + "\n\n",
                            "vmr farm stake " + b58(farm)});
  // A single space follows "Mode:" here, where the stake preview pads with three; the search text
  // has to match exactly.
  EXPECT_NE(run_farm({"claim", b58(farm), "--dry-run"}).err.find("\nMode: DRY RUN\n\n"),
            std::string::npos);
  // An address that does not parse is described by its length and not repeated. "0" has one
  // character and checks the singular; the stake refusals check the plural with three.
  expect_refusals(
      "farm",
      {
          {{"claim"},
           {},
           1,
           {"Error: Farm address required\nUsage: vmr farm claim <farm>\n", "MissingArgument"}},
          {{"claim", "0"},
           {},
           1,
           {"Error: Invalid farm address '<not an address: 1 character>'\n"}},
          {{"claim", b58(farm)}, kNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
      });
}

// 90061 seconds are 86400 + 3600 + 61, previewed as 1 days, 1 hours; the remaining 61 seconds are
// dropped from the text but stay in the data. The lock passes no token account or vault, just
// position, farm, user and system program.
TEST_F(FarmTxCli, LockSendsTheLock) {
  expect_dry_run_then_send(
      "farm", {"lock", b58(farm), "1000000000", "90061", "--priority-fee", "3"},
      {cu_limit_ix(150'000), cu_price_ix(3),
       farm_ix({position().address, farm, user, kSystemProgramId},
               std::string(kLockTag) + le_hex(1'000'000'000) + le_hex(90'061))},
      {"\n=== LOCK LP PREVIEW ===\nFarm:     " + b58(farm) +
       "\nAmount:   1000000000 (1.0000 LP tokens)\nDuration: 90061 seconds (1 days, 1 hours)\n"
       "\nWARNING: Locked LP tokens cannot be withdrawn until the lock expires!\n\n"});
  const std::string F = b58(farm);
  // The rows pin the order of the checks by breaking two things at once: with "x" and "week" the
  // amount is reported and the word "duration" must not appear. "-604800" reaches the check for a
  // positive duration, so a word with a leading minus is read as a number here and not as an
  // option.
  expect_refusals(
      "farm",
      {
          // Missing words are a usage error, not a success.
          {{"lock", F, "5"},
           {},
           1,
           {"Error: Farm address, amount, and duration required\n"
            "Usage: vmr farm lock <farm> <amount> <duration>\n"
            "  duration: lock duration in seconds (e.g., 604800 for 7 days)\n",
            "error: MissingArgument"}},
          {{"lock", F, "5", "week"}, {}, 1, {"Error: Invalid duration 'week'\n"}},
          {{"lock", F, "x", "week"}, {}, 1, {"Error: Invalid amount 'x'\n"}, {"duration"}},
          // The amount's zero check comes after the duration is parsed, before its sign.
          {{"lock", F, "0", "-1"}, {}, 1, {"Error: lock amount cannot be zero\n"}},
          {{"lock", F, "5", "0"}, {}, 1, {"Error: Duration must be positive\n", "InvalidArgument"}},
          {{"lock", F, "5", "-604800"}, {}, 1, {"Error: Duration must be positive\n"}},
          {{"lock", F, "5", "60"},
           kNoKeypairEnv,
           1,
           {"Error: No keypair specified. Use --keypair or set in config.\n"}},
          {{"lock", b58(fixture_key(0xBA)), "5", "60"}, {}, 1, {"Error: Farm not found\n"}},
      });
}

// Takes the same four accounts as the lock, with the tag as the whole data. Whether the lock has
// expired is left to the program: the command prints a note about it and sends anyway.
TEST_F(FarmTxCli, ClaimUnlockedSendsTheClaim) {
  expect_dry_run_then_send(
      "farm", {"claim-unlocked", b58(farm)},
      {farm_ix({position().address, farm, user, kSystemProgramId}, std::string(kClaimUnlockedTag))},
      {"\n=== CLAIM UNLOCKED LP PREVIEW ===\nFarm: " + b58(farm) +
       "\n\nNote: This will claim LP tokens that have completed their lock period.\n"
       "If the lock has not expired, the transaction will fail.\n\n"});
  expect_refusals("farm",
                  {
                      {{"claim-unlocked"},
                       {},
                       1,
                       {"Error: Farm address required\nUsage: vmr farm claim-unlocked <farm>\n"}},
                      {{"claim-unlocked", b58(farm)},
                       kNoKeypairEnv,
                       1,
                       {"Error: No keypair specified. Use --keypair or set in config.\n"}},
                  });
}

// Funding is a plain token transfer, not a call to the farm program: the data is the token
// program's Transfer, number 3, followed by the amount, with source, destination and signer as
// accounts.
TEST_F(FarmTxCli, FundTransfersIntoTheRewardVault) {
  const Pubkey reward_vault = vault(reward_mint).address;
  // The transfer needs an existing destination account of the same mint. The vault starts at 0, so
  // its later balance is exactly what the command moved.
  preload(reward_vault, kTokenProgramId, spl_token_account(reward_mint, farm, 0).bytes(),
          2'039'280);
  preload_user_tokens(reward_mint, 10'000);
  expect_dry_run_then_send(
      "farm", {"fund", b58(farm), "2500"},
      {{token_program, {b58(ata(reward_mint)), b58(reward_vault), b58(user)}, "03" + le_hex(2500)}},
      {"\n=== FUND FARM REWARD VAULT ===\nFarm:         " + b58(farm) +
           "\nReward Mint:  " + b58(reward_mint) + "\nReward Vault: " + b58(reward_vault) +
           "\nSource ATA:   " + b58(ata(reward_mint)) +
           "\nAmount:       2500\n\nSource balance: 10000\n",
       "Farm reward vault funded with 2500 tokens.\n"});
  // The transfer really ran.
  RpcClient client{node_.url()};
  // These balances also show that the dry run moved nothing: had both runs counted, the vault
  // would hold 5000 and the wallet 5000, not 2500 and 7500.
  EXPECT_EQ(fetch_token_account_amount(client, reward_vault), 2500u);
  EXPECT_EQ(fetch_token_account_amount(client, ata(reward_mint)), 7500u);
  // Must come after the send, because the refusal for 7501 relies on the 7500 left over from it.
  // That row also requires the refusal to come before the "Source balance" line is printed.
  expect_refusals(
      "farm",
      {
          {{"fund", b58(farm)},
           {},
           1,
           {"Error: Farm address and amount required\nUsage: vmr farm fund <farm> <amount>\n"
            "  Transfers reward tokens from your wallet to the farm's reward vault.\n",
            "MissingArgument"}},
          {{"fund", b58(farm), "0"}, {}, 1, {"Error: fund amount cannot be zero\n"}},
          {{"fund", b58(farm), "7501"},
           {},
           1,
           {"Error: Insufficient reward token balance. Have 7500, need 7501\n"},
           {"Source balance"}},
          {{"fund", b58(farm), "5"}, kNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
      });
}

// No balance can be read for the source here, which is not a refusal: the line is left out and the
// transfer is still simulated once. The mode line follows the amount directly.
TEST_F(FarmTxCli, FundWithoutASourceAccountPrintsNoBalance) {
  VmrRun r = run_farm({"fund", b58(farm), "5", "--dry-run"});
  EXPECT_EQ(r.err.find("Source balance"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Amount:       5\nMode:         DRY RUN\n\n"), std::string::npos) << r.err;
  EXPECT_EQ(recorded("simulate").size(), 1u);
}

TEST_F(FarmTxCli, CreateSendsTheFarmAndItsVaults) {
  // The farm's seeds are the pool alone, without the reward mint, so one pool leads to one farm
  // address whichever reward it pays.
  const ProgramAddress farm_pda = pda({text("farm"), key(pool)});
  const ProgramAddress lp_vault = vault(lp_mint), reward_vault = vault(reward_mint);
  // Data is 59 bytes: tag, rate, start and end with eight bytes each, then three pairs of a bump
  // and an eight-byte number for the farm, the LP vault and the reward vault. Both vaults carry
  // the same number, so a swapped pair would be noticed by its bump alone.
  const std::string data = std::string(kCreateTag) + le_hex(5'000) + le_hex(1'700'000'000) +
                           le_hex(1'700'172'800) + hex_byte(farm_pda.bump) + le_hex(1'726'080) +
                           hex_byte(lp_vault.bump) + le_hex(2'039'280) +
                           hex_byte(reward_vault.bump) + le_hex(2'039'280);
  // The end lies 172,800 seconds after the start, previewed as 2 days. The closing hint must name
  // the derived reward vault, because the user is meant to copy that transfer command as printed.
  expect_dry_run_then_send(
      "farm",
      {"create", b58(pool), b58(reward_mint), "--rate", "5000", "--start", "1700000000", "--end",
       "1700172800"},
      {farm_ix({farm_pda.address, pool, reward_mint, user, kSystemProgramId, lp_vault.address,
                lp_mint, kTokenProgramId, reward_vault.address},
               data)},
      {"\n=== CREATE FARM ===\nFarm PDA:     " + b58(farm_pda.address) +
           "\nPool:         " + b58(pool) + "\nReward Mint:  " + b58(reward_mint) +
           "\nReward Rate:  5000 tokens/sec\nStart:        1700000000\nEnd:          1700172800\n"
           "Duration:     2 days\n\n",
       "\nIMPORTANT: Fund the reward vault before stakers can claim:\n  Reward Vault: " +
           b58(reward_vault.address) + "\n  Reward Mint:  " + b58(reward_mint) +
           "\n  Command:      spl-token transfer " + b58(reward_mint) + " <AMOUNT> " +
           b58(reward_vault.address) + " --fund-recipient\n\n"});
}

TEST_F(FarmTxCli, CreateDefaultsAndOptionOrder) {
  // A creation takes no priority fee and no third positional word: both are refused before
  // anything is read.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"create", b58(pool), b58(reward_mint), "extra"},
       "Error: unexpected word 'extra' for 'vmr farm create'\n"},
      {{"create", b58(pool), b58(reward_mint), "--priority-fee", "5"},
       "Error: unknown option '--priority-fee' for 'vmr farm create'\n"},
  };
  // Comparing the whole output rules out any preview or usage text around the error.
  for (const auto& [words, err] : refused) {
    VmrRun r = run_farm(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, err + "error: InvalidArgument\n");
  }
  // Has to stand before the valid creation below, which does read from the node and would raise
  // the count.
  EXPECT_EQ(request_count(), 0u);

  // Options may come first; -k names the keypair; the end defaults to 30 days after the start;
  // the rate to 1,000,000.
  VmrRun r = run_farm(
      {"create", "--start", "1000", "-k", keypair_path, b58(pool), b58(reward_mint)}, false);
  // The second argument of run_farm withheld the usual signer, so success proves that -k supplied
  // it.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 30 days are 2,592,000 seconds, and added to the start of 1000 they give the end of 2593000.
  EXPECT_NE(r.err.find("Reward Rate:  1000000 tokens/sec\nStart:        1000\n"
                       "End:          2593000\nDuration:     30 days\n"),
            std::string::npos)
      << r.err;
  auto sends = recorded("send");
  ASSERT_EQ(sends.size(), 1u);
  ASSERT_EQ(sends[0].size(), 1u);
  // 64 hex digits are the first 32 bytes: tag, rate, start and end. The bumps and numbers behind
  // them do not depend on the defaults and are checked in the test above.
  EXPECT_EQ(sends[0][0].data.substr(0, 64),
            std::string(kCreateTag) + le_hex(1'000'000) + le_hex(1'000) + le_hex(2'593'000));
}

// The rows follow the command's stages. Equal start and end times are refused before the heading
// is printed, while an absent pool is noticed after it. The start of 9223372036854775000 leaves
// 807 seconds up to the largest signed 64-bit value, so the default end 2,592,000 seconds later
// does not fit and is refused like an end that is too early.
TEST_F(FarmTxCli, CreateRefusals) {
  const Pubkey npool = fixture_key(0xB4);
  preload(npool, default_program_id(), npool_account().bytes());
  const std::string P = b58(pool), M = b58(reward_mint);
  expect_refusals(
      "farm",
      {
          {{"create", P},
           {},
           1,
           {"Usage: vmr farm create <pool_address> <reward_mint> [options]\n\nOptions:\n"
            "  --rate <amount>    Reward rate in tokens/sec (default: 1000000)\n",
            "  --dry-run          Simulate without sending\n", "error: InvalidArgument"}},
          {{"create", P, M, "--rate", "fast"}, {}, 1, {"Invalid reward rate: fast\n"}},
          // Every value is checked, also one a later option replaces.
          {{"create", P, M, "--start", "x", "--start", "5"}, {}, 1, {"Invalid start time: x\n"}},
          {{"create", P, M, "--end", "1e9"}, {}, 1, {"Invalid end time: 1e9\n"}},
          {{"create", "pool?", M},
           {},
           1,
           {"Invalid pool address: <not an address: 5 characters>\n"}},
          {{"create", P, "mint?"},
           {},
           1,
           {"Invalid reward mint address: <not an address: 5 characters>\n"}},
          {{"create", P, M}, kNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
          {{"create", P, M, "--start", "100", "--end", "100"},
           {},
           1,
           {"Error: End time must be after start time\n"},
           {"CREATE FARM"}},
          {{"create", P, M, "--start", "9223372036854775000"},
           {},
           1,
           {"Error: End time must be after start time\n"}},
          {{"create", b58(fixture_key(0xBE)), M},
           {},
           1,
           {"=== CREATE FARM ===", "Error: Pool not found on-chain\n"}},
          {{"create", b58(npool), M},
           {},
           1,
           {"Error: this is an N-pool (3+ tokens). Farms work on 2-token pools only.\n"}},
      });
  // The length of a farm whose times lie far apart is still shown in days.
  VmrRun wide = run_farm({"create", P, M, "--start", "-9223372036854775808", "--end",
                          "9223372036854775807", "--dry-run"});
  // The span from the smallest to the largest signed 64-bit time is 2^64 - 1 seconds, twice what a
  // signed difference can hold. Divided by 86,400 it gives 213503982334601 whole days.
  EXPECT_NE(wide.err.find("Duration:     213503982334601 days\n"), std::string::npos) << wide.err;
}

}  // namespace
}  // namespace vmr::testing
