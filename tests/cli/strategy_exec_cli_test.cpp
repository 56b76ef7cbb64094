// `vmr strategy exec` as a process against the local node and the product-service stand-in: every
// check that stops it before signing, the dry run, the confirmation prompt and the one `rtexec`
// instruction it sends.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/pda.hpp"
#include "support/node_log.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// This is the owner SetUp gives dlmm_pair. It differs from the program the pools belong to, so the
// command must not take that account for one of its own pools.
const Pubkey kDlmmProgram = pubkey_literal("LBUZKhRxPF3XUpBCjp4YzTKgLccjZhTSDM9YuVaPwxo");

bool has_piece(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

// SetUp stores two usable pools, a paused one and a DLMM pair on the node, exec runs the command,
// and two_hop_accounts with two_hop_data spell out the instruction that should land. Those
// expected values are written out here and not taken from the program's instruction builder, so a
// change to the account order or data layout has to be made here as well.
class StrategyExecCli : public PoolTradeFixture {
 protected:
  // Pool B, the second hop: its token 1 is pool A's token 1, its token 0 a third mint.
  const Pubkey pool_b = fixture_key(0xB5), mint_c = fixture_key(0xB0);
  const Pubkey vault_b0 = fixture_key(0xB3), vault_b1 = fixture_key(0xB4);
  // No account is stored at `missing`, so fetching it reports "Account not found". The other two
  // are filled in by SetUp.
  const Pubkey paused_pool = fixture_key(0xB6), missing = fixture_key(0xB7),
               dlmm_pair = fixture_key(0xB8);
  // Base58 texts of pool and pool_b. Case tables copy them before their loops call SetUp again,
  // which works because the keys behind them do not change.
  std::string a, b;

  // The test loops call this again after resetting the node, so it has to rebuild the accounts
  // completely and at the same addresses each time.
  void SetUp() override {
    PoolTradeFixture::SetUp();
    preload_standard_pool(pool_fields());
    // Pool B starts as a copy of pool A's fields and changes only mint0 and the vaults. The shared
    // mint1 joins the two hops, and the equal balances are why the dry run prints the same figures
    // for both pools.
    PoolFields fb = pool_fields();
    fb.mint0 = mint_c;
    fb.vault0 = vault_b0;
    fb.vault1 = vault_b1;
    preload_pool(fb, pool_b);
    PoolFields fp = pool_fields();
    // The pause is the only difference from the standard pool, so a failed simulation on this pool
    // can be put down to it.
    fp.paused = 1;
    preload_pool(fp, paused_pool);
    // The foreign owner matters here: the account exists and loads, yet it is not a pool of this
    // program, which is a different case from `missing`.
    preload(dlmm_pair, kDlmmProgram, AccountBuilder(904).u16(73, 25).i32(76, 12).bytes());
    a = b58(pool);
    b = b58(pool_b);
  }

  // Runs `strategy exec` with the given words. The default input is empty, so a run that reaches
  // the prompt by mistake gets no confirmation. The service URL points at service_, where an
  // unexpected request would be recorded.
  VmrRun exec(const std::vector<std::string>& words, std::optional<std::string> input = "",
              bool with_keypair = true) {
    std::vector<std::string> line = {"exec"};
    line.insert(line.end(), words.begin(), words.end());
    return run_family("strategy", line, with_keypair, {{"VELMOR_SERVICE_URL", service_.url()}},
                      std::move(input));
  }

  // Puts the options that make a valid two-pool command in front of `more`, so a case lists only
  // what it varies.
  std::vector<std::string> two_hop(std::vector<std::string> more) const {
    std::vector<std::string> words = {"--preset", "2hop", "--pool", a, "--pool", b};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }

  // The 2hop instruction's accounts: pool A forwards, pool B backwards, the token accounts of
  // the first input and the last output, `strategy` when given, the user and the Token program.
  std::vector<LoggedAccount> two_hop_accounts(std::optional<Pubkey> strategy) const {
    // Each pool takes three places: pool, vault paid into, vault paid out of. Pool B is swapped
    // from token 1 to token 0, hence vault_b1 before vault_b0. Two pools, two token accounts, the
    // user and the Token program make 10 accounts, the number the dry run prints.
    std::vector<LoggedAccount> accounts = {
        {a, "w"},
        {b58(vault0), "w"},
        {b58(vault1), "w"},
        {b, "w"},
        {b58(vault_b1), "w"},
        {b58(vault_b0), "w"},
        {b58(ata(mint0)), "w"},
        {b58(ata(mint_c)), "w"},
    };
    // The strategy account goes between the token accounts and the user. It takes position 8 and
    // moves the user and the Token program to 9 and 10.
    if (strategy) accounts.push_back({b58(*strategy), "w"});
    accounts.push_back({b58(user), "sw"});
    accounts.push_back({token_program, "-"});
    return accounts;
  }

  // The layout is an 8-byte tag, amount and min_out as 8 little-endian bytes each, the op count,
  // then two 4-byte ops: 8 + 8 + 8 + 1 + 8 = 33 bytes. In each op the third byte is the direction
  // and the fourth the slot, so 01000103 swaps backwards on the pool whose accounts start at 3.
  static std::string two_hop_data(uint64_t amount, uint64_t min_out) {
    return "0000636578657472" + le_hex(amount) + le_hex(min_out) + "02" + "0100000001000103";
  }

  // Derives the address from the text "strat" and the user's key, so it belongs to this signer
  // alone. The result is dereferenced unchecked, which presumes a valid address is found for these
  // fixed seeds.
  Pubkey strategy_pda() const {
    const std::array seeds = {PdaSeed::text("strat"), PdaSeed::key(user)};
    return find_program_address(seeds, default_program_id())->address;
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
};

// Each case breaks one condition and expects the exit code, the message and an untouched
// transaction log. In this table, exit code 3 goes with an account not found in the final fetch or
// a failed simulation, and 1 with the other refusals.
TEST_F(StrategyExecCli, EveryCheckStopsBeforeSigning) {
  const std::string m = b58(missing), p = b58(paused_pool), d = b58(dlmm_pair);
  // Accounts are addressed by position, three per pool. An entry that is skipped in the simulation
  // but sent in the transaction would shift the pools after it by three places.
  const std::string misaligned =
      " is not a pool of this program but stands before one; the pools after it would be sent "
      "at other account positions than were simulated. List this program's pools first.\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int exit_code;
    std::vector<std::string> lines;  // each in standard error
    bool with_keypair = true;
    std::function<void()> before = nullptr;
  };
  // The seven-pool case needs 7 x 3 + 2 token accounts + user + Token program = 25, one above the
  // limit of 24, although the 2hop preset itself uses two pools.
  const std::vector<Case> cases = {
      {"no preset", {"--pool", a, "--amount", "5"}, 1, {"Error: --preset <name> required.\n"}},
      {"no --amount, though the default is the same number",
       two_hop({}),
       1,
       {"Error: --amount <n> required for exec (no default to prevent accidents).\n"}},
      {"an option without its value before --amount",
       two_hop({"--strategy", "--amount", "1000"}),
       1,
       {"Error: option '--strategy' for 'vmr strategy exec' needs a value\nerror: "
        "InvalidArgument\n"}},
      {"no pool",
       {"--preset", "2hop", "-a", "5"},
       1,
       {"Error: --pool <addr> required (at least one).\n"}},
      {"unknown preset",
       {"--preset", "3hop", "--pool", a, "--amount", "5"},
       1,
       {"Unknown preset: 3hop\n"}},
      {"too few pools",
       {"--preset", "2hop", "--pool", a, "--amount", "5"},
       1,
       {"Error: preset '2hop' requires 2 pool(s), got 1.\n"}},
      {"an unknown word",
       two_hop({"--amount", "5", "--frob"}),
       1,
       {"Error: unknown option '--frob' for 'vmr strategy exec'\n"}},
      {"no keypair",
       two_hop({"--amount", "5"}),
       1,
       {"Strategy: 2hop (exec mode)\n",
        "Error: No keypair specified. Use --keypair or VELMOR_KEYPAIR.\n"},
       false},
      {"a keypair file that does not load",
       two_hop({"--amount", "5", "-k", "/nonexistent/id.json"}),
       1,
       {"Failed to load keypair from: /nonexistent/id.json\n"}},
      {"a pool that does not load",
       {"--preset", "2hop", "--pool", a, "--pool", m, "--amount", "5"},
       3,
       {"Fetching 2 pool(s)...\n", "  Account not found: " + m + "\n",
        "Error: could only fetch 1/2 pools.\n"}},
      {"a DLMM pair before a pool",
       {"--preset", "roundtrip", "--pool", d, "--pool", a, "--amount", "1000"},
       1,
       {"Error: --pool " + d + misaligned}},
      {"an account that did not load before a pool",
       {"--preset", "roundtrip", "--pool", m, "--pool", a, "--amount", "1000"},
       1,
       {"Error: --pool " + m + misaligned}},
      // More pools than the preset needs: one that did not load after them is not left out of
      // what is signed, it stops the run.
      {"an account that did not load after the pools",
       {"--preset", "roundtrip", "--pool", a, "--pool", m, "--amount", "1000"},
       3,
       {"  Account not found: " + m + "\n", "Error: could only fetch 1/2 pools.\n"}},
      {"a word that is no address after the pools",
       {"--preset", "roundtrip", "--pool", a, "--pool", "0OIl", "--amount", "1000"},
       1,
       {"  Invalid address: <not an address: 4 characters>\n", "Error: could only fetch 1/2 pools.\n"}},
      {"seven pools need 25 accounts",
       {"--preset", "2hop", "--pool", a, "--pool", a, "--pool", a, "--pool", a, "--pool", a,
        "--pool", a, "--pool", a, "--amount", "1000"},
       1,
       {"Error: 7 pools need 25 accounts; one instruction holds at most 24.\n"}},
      {"a strategy account that is no address",
       two_hop({"--amount", "1000", "--strategy", "0OIl"}),
       1,
       {"Error: invalid strategy PDA address: <not an address: 4 characters>\n"}},
      {"the local simulation fails",
       {"--preset", "roundtrip", "--pool", p, "--amount", "1000"},
       3,
       {"\nPre-flight simulation...\n"
        "  Simulation FAILED: pool_paused at op 1: SWAP (acc=1000, expected=0)\n"
        "  ABORT: strategy would fail on-chain.\n"}},
      {"a partial simulation",
       {"--preset", "compound", "--pool", a, "--amount", "1000"},
       1,
       {"  ABORT: pre-flight was PARTIAL — some ops were not simulated.\n"
        "         Those ops would execute on-chain unverified, and --min-out\n"
        "         would be checked against an output that is not the strategy's.\n"
        "         Re-run with --allow-partial if that is genuinely intended.\n"
        "error: PartialSimulation\n"}},
      {"an output below --min-out",
       two_hop({"--amount", "1000", "--min-out", "999999999"}),
       1,
       {"  ABORT: simulated output ", " < min_out 999999999\nerror: SlippageExceeded\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset also empties the transaction log, so the check at the end of the loop body speaks
    // for this case alone. It removes the stored accounts too, hence the SetUp that follows.
    node_.admin("reset");
    SetUp();
    // The input says yes on purpose: if a check failed to stop the run, the command would go on to
    // send, and the prompt and log checks below would catch it.
    const VmrRun r = exec(c.words, "y\n", c.with_keypair);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The pieces are looked up one by one, so their order in the output is not checked here.
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(has_piece(r.err, line)) << line << "\n--- in ---\n" << r.err;
    }
    EXPECT_FALSE(has_piece(r.err, "Send this transaction?")) << r.err;
    EXPECT_TRUE(parse_node_log(node_.log()).empty());
  }
  EXPECT_TRUE(service_.requests().empty());
}

// Passes no confirmation, since --dry-run has to end the run before the prompt. The three checks
// on standard error follow its order: header, pools and simulation, then the summary.
TEST_F(StrategyExecCli, DryRunStopsAfterTheSummary) {
  const VmrRun r = exec(two_hop({"--amount", "1000000000", "--dry-run"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("Strategy: 2hop (exec mode)\nInput: 1000000000, Min output: 0\n\n"
                        "Strategy: total_in=1000000000 min_out=0 n_ops=2 mode=exec\n"))
      << r.err;
  // The second pool is at slot 3 because the first fills accounts 0 to 2. The directions 0 and 1
  // match the order of the vaults in two_hop_accounts.
  EXPECT_TRUE(
      has_piece(r.err, "Fetching 2 pool(s)...\n  slot 0: " + a +
                           " (bal0=1000000000 bal1=2000000000 amp=100 fee=4bps)\n  slot 3: " + b +
                           " (bal0=1000000000 bal1=2000000000 amp=100 fee=4bps)\n"
                           "  accounts[0..2]: pool + vault_in + vault_out (dir=0)\n"
                           "  accounts[3..5]: pool + vault_in + vault_out (dir=1)\n"
                           "  user_src ATA + user_dst ATA appended\n\nPre-flight simulation...\n"
                           "  Simulated output: "))
      << r.err;
  EXPECT_TRUE(
      has_piece(r.err, "  NOTE: chain cross-check skipped (2 ops). rtquote cannot model balance\n"))
      << r.err;
  EXPECT_TRUE(
      r.err.ends_with("\nTransaction summary:\n  Accounts:   10\n  IX data:    33 bytes\n"
                      "  CU budget:  50000\n  Network:    mainnet\n"
                      "\n--dry-run: simulation passed, TX not sent.\n"))
      << r.err;
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  EXPECT_TRUE(service_.requests().empty());

  // A partial simulation passes under --allow-partial, with no cross-check.
  const VmrRun partial = exec(
      {"--preset", "compound", "--pool", a, "--amount", "1000", "--allow-partial", "--dry-run"});
  EXPECT_EQ(partial.exit_code, 0) << partial.err;
  // One pool gives 3 + 2 + 2 = 7 accounts. The summary must follow the warning directly, so a
  // cross-check note between them would fail this match.
  EXPECT_TRUE(has_piece(partial.err,
                        "  WARNING: partial simulation — proceeding under --allow-partial\n\n"
                        "Transaction summary:\n  Accounts:   7\n"))
      << partial.err;
  EXPECT_FALSE(has_piece(partial.err, "cross-check"));
}

TEST_F(StrategyExecCli, AnythingButYesCancels) {
  // An empty string is end of input with no answer, and "x" has no newline. Declining is not an
  // error, so the exit code stays 0.
  for (std::string input : {"n\n", "", "\n", "no\n", "x"}) {
    SCOPED_TRACE(input);
    const VmrRun r = exec(two_hop({"--amount", "1000"}), input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(
        r.err.ends_with("  Network:    mainnet\n\nSend this transaction? [y/N] Cancelled.\n"))
        << r.err;
  }
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

TEST_F(StrategyExecCli, YesSendsOneInstruction) {
  // Nothing is stored at this address, so the --strategy case also shows that the option is taken
  // without an account there.
  const Pubkey given = fixture_key(0xC1);
  const Pubkey pda = strategy_pda();
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    size_t pda_size;  // 0: no account at the user's strategy address
    std::optional<Pubkey> attached;
    std::string attached_line;
  };
  // The two last cases pin the size limit for attaching automatically: 380 bytes are enough and
  // 379 are not. In the --strategy case the user's own account is present as well, and the given
  // address must win.
  const Case cases[] = {
      {"Y, no strategy account", "Y\n", {"--amount", "1000000000"}, 0, std::nullopt, ""},
      {"yes with --strategy",
       "yes\n",
       {"--amount", "1000", "--strategy", b58(given)},
       380,
       given,
       "  strategy PDA appended for reputation tracking\n"},
      {"the user's strategy account is attached",
       "y\n",
       {"--amount", "1000"},
       380,
       pda,
       "  auto-attached strategy PDA: " + b58(pda) + "\n"},
      {"one byte short is not", "y\n", {"--amount", "1000"}, 379, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.admin("reset");
    SetUp();
    if (c.pda_size != 0) {
      // The contents are all zeros, so what differs between the attached and the refused account
      // is the size.
      preload(pda, default_program_id(), std::vector<uint8_t>(c.pda_size, 0));
    }
    const VmrRun r = exec(two_hop(c.more), c.input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_piece(r.err, "\nSend this transaction? [y/N] Sending transaction...\n"))
        << r.err;
    if (!c.attached_line.empty()) {
      // The line is matched together with the one before it, which fixes its place right after the
      // token accounts.
      EXPECT_TRUE(has_piece(r.err, "  user_src ATA + user_dst ATA appended\n" + c.attached_line))
          << r.err;
    } else {
      EXPECT_FALSE(has_piece(r.err, "strategy PDA")) << r.err;
    }
    const auto sent = landed_instructions(node_.log(), true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].program, program);
    EXPECT_EQ(sent[0].accounts, two_hop_accounts(c.attached));
    // Reads the value after --amount, so `more` has to start with that option. A value other than
    // 1000 is taken as 1,000,000,000; a case with a third amount needs a change here.
    const uint64_t amount = c.more[1] == "1000" ? 1000 : 1'000'000'000;
    EXPECT_EQ(sent[0].data, two_hop_data(amount, 0));
  }
  EXPECT_TRUE(service_.requests().empty());
}

// The compute budget reaches the chain with a priority fee.
TEST_F(StrategyExecCli, PriorityFeeCarriesTheBudget) {
  const VmrRun r =
      exec(two_hop({"--amount", "1000", "--priority-fee", "7", "--min-out", "1"}), "y\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = landed_instructions(node_.log(), false);
  // The two budget instructions come before the program's own, and the indexes below depend on
  // that order.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].program, b58(kComputeBudgetProgramId));
  // The compute unit limit is a 4-byte little-endian number: 50000 is 0xC350, sent as 50c30000.
  // The price in the next instruction takes 8 bytes.
  EXPECT_EQ(sent[0].data, "02" + le_hex(50000, 4));
  EXPECT_EQ(sent[1].data, "03" + le_hex(7));
  EXPECT_EQ(sent[2].data, two_hop_data(1000, 1));
}

// The node's own pre-flight refuses the instruction: nothing is sent.
TEST_F(StrategyExecCli, ChainPreflightFailureSendsNothing) {
  // The local simulation still passes; the scripted error comes from the node. That is why
  // "Sending transaction..." is printed although nothing lands.
  script_program_error(6001);
  const VmrRun r = exec(two_hop({"--amount", "1000"}), "y\n");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has_piece(r.err, "Sending transaction...\n")) << r.err;
  EXPECT_TRUE(landed_instructions(node_.log(), true).empty());
  // The log may hold the node's simulation, but an entry of another kind would mean that a
  // transaction was submitted.
  for (const auto& tx : parse_node_log(node_.log())) EXPECT_EQ(tx.kind, "simulate");
}

}  // namespace
}  // namespace vmr::testing
