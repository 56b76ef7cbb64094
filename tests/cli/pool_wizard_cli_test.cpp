// `vmr pool create-wizard` fed through piped standard input: defaults on empty lines, refused
// answers, the whole path to a created pool, and a repeat after a failed second step.
#include <gtest/gtest.h>

#include "cli/creation_fixture.hpp"

namespace vmr::testing {
namespace {

// Feeds the pool wizard scripted answers on standard input and checks two sides of each run: the
// text it prints to standard error and the instructions the local node logs. SetUp loads two mints
// and derives the expected pool address, so the tests can compare output against keys they
// computed themselves. Answers are matched to questions purely by line position, so adding or
// dropping one line shifts the answers after it. Runs within a test share one node, which is how a
// repeat run meets the accounts left by an earlier one.
class PoolWizardCli : public CreationCli {
 protected:
  void SetUp() override {
    CreationCli::SetUp();
    // The decimals differ on purpose to this suite's checks: the same human amount scales
    // differently per side, so swapped tokens would show up in the raw values.
    preload_mint(mint0_, 6);
    preload_mint(mint1_, 9);
    // The address depends on the text "pool" and mint0_ alone; mint1_ takes no part in it.
    const PdaSeed seeds[] = {PdaSeed::text("pool"), PdaSeed::key(mint0_)};
    pool_ = find_program_address(seeds, program_id())->address;
  }
  // Line order is token 0, token 1, type, amplification (stable only), fee, liquidity, the two
  // amounts (only with liquidity), then the confirmation. An empty line takes a default, and the
  // end of the string is the end of input.
  VmrRun wizard(const std::string& input) {
    return vmr({"pool", "wizard", "-k", keypair_path_}, input);
  }
  const Pubkey mint0_ = fixture_key(0xA1), mint1_ = fixture_key(0xA2);
  Pubkey pool_{};
};

TEST_F(PoolWizardCli, DefaultsOnEmptyLinesToACreatedPool) {
  const std::string m0 = b58(mint0_), m1 = b58(mint1_), pool = b58(pool_);
  // Pool type, fee and the liquidity question take their defaults.
  VmrRun r = wizard(m0 + "\n" + m1 + "\n\n\n\n1.5\n2\ny\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Piped answers are not echoed, so a prompt and the response to it run together on one line in
  // the expected text.
  for (const std::string& piece : std::vector<std::string>{
           "Token 0 (symbol or mint address):   -> ??? (decimals=6, mint=" + m0 + ")\n\n",
           "Pool type (stable/volatile) [volatile]:   -> volatile\n\n"
           "Swap fee in basis points (e.g. 30 = 0.30%) [30]:   -> 30 bps (note: on-chain default "
           "is 30 bps; change with 'vmr pool update-fee' after creation)\n\n"
           "Add initial liquidity? (yes/no) [yes]: Amount of ??? (human, e.g. 1.5): Amount of ??? "
           "(human, e.g. 1.5):   -> 1500000 raw token0, 2000000000 raw token1\n\n",
           "  Pool Type:     volatile\n  Liquidity:     1.500000 ??? + 2.000000 ???\n\n"
           "Proceed? (yes/no): \n=== Creating Pool ===\n\n  Pool:    " +
               pool,
           "[1/3] Setting up accounts (LP mint + vaults)...\n",
           "[2/3] Creating pool + initializing vaults...\n", "[3/3] Adding initial liquidity...\n",
           "\n=== POOL CREATED ===\n\n  Pool address: " + pool}) {
    EXPECT_NE(r.err.find(piece), std::string::npos) << piece;
  }
  // Amplification belongs to the stable summary only; the stable test below expects that line.
  EXPECT_EQ(r.err.find("Amplification:"), std::string::npos);
  const std::string lp = value_after(r.err, "  LP Mint: ");
  const auto vault0 = b58(*derive_ata(pool_, mint0_, kTokenProgramId));
  const auto vault1 = b58(*derive_ata(pool_, mint1_, kTokenProgramId));
  auto landed = landed_instructions(node_.log(), false);
  // A fatal check, because the fixed indices below reach up to 9.
  ASSERT_EQ(landed.size(), 10u);
  // Step 1 creates the vaults idempotently (ATA instruction data 01).
  EXPECT_EQ(landed[2].program, b58(kAssociatedTokenProgramId));
  EXPECT_EQ(landed[2].accounts[1].pubkey, vault0);
  EXPECT_EQ(landed[2].data, "01");
  EXPECT_EQ(landed[3].accounts[1].pubkey, vault1);
  EXPECT_EQ(landed[3].data, "01");
  // Same seeds as in SetUp, derived again because pool_ keeps only the address and the instruction
  // data also carries the bump, as one byte.
  const auto bump = find_program_address(
      std::vector<PdaSeed>{PdaSeed::text("pool"), PdaSeed::key(mint0_)}, program_id());
  // After the 8-byte prefix comes the amplification as 8 little-endian bytes: 1 for this volatile
  // pool, 250 in the stable test.
  EXPECT_EQ(landed[4].data,
            "f9e3a7c8d1e4b9f2" + le_hex(1) + le_hex(bump->bump, 1) + le_hex(8017920));
  EXPECT_EQ(landed[7].data, "f2e7b8c5a3e9d1f4");
  EXPECT_EQ(landed[7].accounts[1].pubkey, lp);
  EXPECT_EQ(landed[8].data, "01");  // the payer's LP account
  // Amounts are in raw units: 1.5 at 6 decimals is 1,500,000 and 2 at 9 decimals is 2,000,000,000.
  EXPECT_EQ(landed[9].data,
            "a9e5d1b3f8c4e7a2" + le_hex(1'500'000) + le_hex(2'000'000'000) + le_hex(0));

  // The pool exists now: another run stops before sending.
  VmrRun again = wizard(m0 + "\n" + m1 + "\n\n\nno\ny\n");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(again.err.ends_with("Error: Pool already exists at " + pool +
                                  "\nUse 'vmr pool show " + pool +
                                  "' to inspect it.\nerror: InvalidArgument\n"))
      << again.err;
}

TEST_F(PoolWizardCli, StableWithoutLiquidityRepeatsAfterAFailedSecondStep) {
  const std::string input = b58(mint0_) + "\n" + b58(mint1_) + "\nstable\n250\n15\nno\nyes\n";
  // Must be set before the first run. With a count of 1 the error is spent on that run's second
  // step, which leaves the repeat free to succeed.
  node_.admin("program-error", R"({"code":6000,"count":1})");
  VmrRun failed = wizard(input);
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  EXPECT_NE(failed.err.find("  Amplification: 250\n  Liquidity:     (none — add later with 'vmr "
                            "pool add-liq')\n"),
            std::string::npos);
  // The engine's pre-flight report stands between the step line and its verdict.
  const size_t step2 = failed.err.find("[2/3] Creating pool + initializing vaults...\n");
  // Fatal because step2 is the starting offset of the next search; finding FAILED after it shows
  // that the second step failed, not the first.
  ASSERT_NE(step2, std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("\n     FAILED: ", step2), std::string::npos) << failed.err;
  EXPECT_TRUE(failed.err.ends_with("error: CommandFailed\n")) << failed.err;

  // The vaults of the first run exist; the repeat's first step must not trip over them.
  VmrRun repeated = wizard(input);
  ASSERT_EQ(repeated.exit_code, 0) << repeated.err;
  EXPECT_NE(repeated.err.find("[3/3] Skipping liquidity (add later with 'vmr pool add-liq').\n"),
            std::string::npos);
  auto protocol = landed_instructions(node_.log(), true);
  // Both runs are in this log, yet only the repeat's program instructions count; the failed
  // attempt adds none.
  ASSERT_EQ(protocol.size(), 4u);
  // 32 hex digits are 16 bytes: the 8-byte prefix and the amplification, 250.
  EXPECT_EQ(protocol[0].data.substr(0, 32), "f9e3a7c8d1e4b9f2" + le_hex(250));
}

// Each input stops at the answer under test, so the closing error text shows which question
// refused it.
TEST_F(PoolWizardCli, RefusedAnswers) {
  const std::string m0 = b58(mint0_), m1 = b58(mint1_);
  const std::string pair = m0 + "\n" + m1 + "\n";
  struct Case {
    std::string name, input;
    int exit_code;
    std::string err_end;  // the end of standard error
  };
  // Empty lines step over defaulted questions to reach the later ones. The amplification rows sit
  // just outside 1 to 100,000. For the amounts, 1e11 goes to token 1, where 9 decimals make it
  // 1e20, above the u64 maximum of about 1.8e19; 0.0000001 at 6 decimals is 0.1 of a raw unit. End
  // of input also accepts defaults, so a bare pair gets as far as the first amount, while at the
  // confirmation it aborts with exit code 0.
  const std::vector<Case> cases = {
      {"no token0", "", 1, "Error: No token0 provided.\nerror: InputError\n"},
      {"unknown token", "NOPE\n", 1,
       "Error: Could not resolve token 'NOPE'.\nUse a known symbol (SOL, USDC, USDT, ...) or a "
       "valid base58 mint address.\nerror: InvalidToken\n"},
      {"same mint", m0 + "\n" + m0 + "\n", 1,
       "Error: Token 0 and Token 1 must be different mints.\nerror: InvalidArgument\n"},
      {"capital type", pair + "Stable\n", 1,
       "Error: Pool type must be 'stable' or 'volatile'. Got: 'Stable'\nerror: InvalidArgument\n"},
      {"amp 0", pair + "stable\n0\n", 1,
       "Error: Amp must be between 1 and 100,000. Got: 0\nerror: InvalidArgument\n"},
      {"amp 100001", pair + "stable\n100001\n", 1,
       "Error: Amp must be between 1 and 100,000. Got: 100001\nerror: InvalidArgument\n"},
      {"bad fee", pair + "\n3.5\n", 1, "Error: Invalid fee '3.5'\nerror: InvalidArgument\n"},
      {"bad amount", pair + "\n\n\nabc\n", 1,
       "Error: Invalid amount 'abc'\nerror: InvalidArgument\n"},
      {"negative amount", pair + "\n\n\n-1\n", 1,
       "Error: Amount must be positive.\nerror: InvalidArgument\n"},
      {"infinite amount", pair + "\n\n\ninf\n", 1,
       "Error: Invalid amount 'inf'\nerror: InvalidArgument\n"},
      {"not a number", pair + "\n\n\nnan\n", 1,
       "Error: Invalid amount 'nan'\nerror: InvalidArgument\n"},
      {"beyond u64", pair + "\n\n\n1\n1e11\n", 1,
       "Error: Invalid amount '1e11'\nerror: InvalidArgument\n"},
      {"below one raw unit", pair + "\n\n\n0.0000001\n", 1,
       "Error: Amount '0.0000001' is below one raw unit of ??? (6 decimals).\n"
       "error: InvalidArgument\n"},
      {"end of input at the amount", pair, 1, "Error: No amount provided.\nerror: InputError\n"},
      {"end of input at proceed", pair + "\n\nno\n", 0, "Proceed? (yes/no): Aborted.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VmrRun r = wizard(c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    // Holds even for empty input, so the banner must be printed before the first answer is read.
    EXPECT_TRUE(r.err.starts_with("\n=== Velmor Pool Creation Wizard ===\n\n")) << r.err;
  }
  // Checked once after the loop, so it covers all the rows together: no refused answer may leave a
  // transaction in the log.
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

TEST_F(PoolWizardCli, HelpAndMissingKeypair) {
  // The stray "x" shows that help is honoured even when it is not the first word after the
  // subcommand.
  VmrRun help = run_vmr({"pool", "create-wizard", "x", "help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.err.starts_with("USAGE:\n    vmr pool create-wizard [options]\n\n"));
  EXPECT_TRUE(help.err.ends_with("    TX3: Add initial liquidity (if requested)\n"));
  // The answers are complete, including the final yes, so running out of input cannot be the cause
  // of the failure.
  VmrRun no_key = vmr({"pool", "wizard"}, b58(mint0_) + "\n" + b58(mint1_) + "\n\n\nno\nyes\n");
  EXPECT_EQ(no_key.exit_code, 1);
  EXPECT_TRUE(
      no_key.err.ends_with("Error: No keypair specified. Use --keypair or set "
                           "VELMOR_KEYPAIR.\nerror: InvalidArgument\n"))
      << no_key.err;
}

}  // namespace
}  // namespace vmr::testing
