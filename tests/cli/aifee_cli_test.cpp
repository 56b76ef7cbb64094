// `vmr aifee` (and `vmr ai-fee`) against the local node: the usage text, the free order of words
// and options, what each subcommand previews and sends, the refusals before anything is sent,
// and a program error decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/protocol_cli_fixture.hpp"
#include "support/cli_case.hpp"

namespace vmr::testing {
namespace {

// Runs the command through the fixture's `run_family` and compares its exit code and standard
// error with texts built here. The sending tests go through `expect_dry_run_then_send`, which
// turns one word list into a dry run and a real run and passes both, with the accounts, the
// instruction data and the two previews, to the base fixture. Expected data is hex text: a tag for
// the subcommand, then its fees as little-endian 16-bit numbers. The refusal test runs a table of
// bad word lists and reads the request count once, after the last of them. The last test scripts a
// program error before each of its two runs.
constexpr std::string_view kUsage = R"(USAGE:
    vmr aifee <subcommand> [options]

SUBCOMMANDS:
    init <ai_fee> <pool>   Initialize AI fee manager for pool
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    update <ai_fee> <pool> <fee_bps>  Update AI-suggested fee
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    config <ai_fee> <pool> <min_bps> <max_bps>  Configure AI fee bounds
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

EXAMPLES:
    vmr aifee init <ai_fee_addr> <pool_addr>
    vmr aifee update <ai_fee_addr> <pool_addr> 25
    vmr aifee config <ai_fee_addr> <pool_addr> 5 100
)";

// The three tags are hex text, two digits a byte, so each stands for the eight bytes that open the
// instruction data. Init has nothing after its tag.
constexpr std::string_view kInitTag = "6566696174696e69";
constexpr std::string_view kUpdateTag = "6565666961647075";
constexpr std::string_view kConfigTag = "6565666961676663";

class AiFeeCli : public ProtocolCliFixture {
 protected:
  const Pubkey ai_fee = fixture_key(0x71);
  // Members are initialized in the order they are declared, so `ai_fee` has to stay above `A`.
  // `pool` comes from the base fixture, which is built earlier.
  const std::string A = b58(ai_fee), P = b58(pool);

  // `with_keypair` set to false leaves the run without a signer, which one refusal row needs;
  // `word` picks the spelling of the command.
  VmrRun aifee(const std::vector<std::string>& words, bool with_keypair = true,
               const std::string& word = "aifee") {
    return run_family(word, words, with_keypair);
  }

  // The words with --dry-run first (options may stand anywhere), then without it. The recorded
  // instruction holds the AI fee account and the pool (writable) and the signer, then the System
  // program for init.
  void expect_dry_run_then_send(const std::vector<std::string>& words, bool with_system,
                                const std::string& data, const std::string& preview) {
    // The order of this list is part of the expectation, as are the flags: "w" for writable, "sw"
    // for a writable signer, "-" for neither.
    std::vector<LoggedAccount> accounts = {{A, "w"}, {P, "w"}, {b58(user), "sw"}};
    if (with_system) accounts.push_back({b58(kSystemProgramId), "-"});
    std::vector<std::string> dry_words = words;
    // The option goes in after the subcommand, at index 1, so `words` must hold at least the
    // subcommand. {"init", A, P} becomes {"init", "--dry-run", A, P}.
    dry_words.insert(dry_words.begin() + 1, "--dry-run");
    // The base class name is needed because this method hides the base method of the same name.
    // Both previews share their start; the dry run adds the mode line before the closing blank
    // line.
    ProtocolCliFixture::expect_dry_run_then_send("aifee", dry_words, words, accounts, data,
                                                 preview + "Mode:    DRY RUN\n\n", preview + "\n");
  }
};

TEST_F(AiFeeCli, UsageAndUnknownWords) {
  // Asking for help, or giving no subcommand, counts as success: the usage goes to standard error
  // with exit code 0. An unknown subcommand prints the same text but exits with 1.
  for (const auto& [word, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"aifee", {}}, {"ai-fee", {}}, {"aifee", {"help"}}, {"ai-fee", {"--help"}}}) {
    SCOPED_TRACE(word + " " + args_trace(words));
    VmrRun r = aifee(words, true, word);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, kUsage);
  }
  // The command is called as `ai-fee` here, yet the message names `aifee`: the alias does not
  // reach the error text.
  VmrRun r = aifee({"show"}, true, "ai-fee");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Unknown aifee subcommand: show\n" + std::string(kUsage) + "error: InvalidArgument\n");
}

TEST_F(AiFeeCli, InitSendsTheManagerCreation) {
  expect_dry_run_then_send(
      {"init", A, P}, true, std::string(kInitTag),
      "\n=== INITIALIZE AI FEE MANAGER ===\nAI Fee:  " + A + "\nPool:    " + P + "\n");
}

TEST_F(AiFeeCli, UpdateSendsTheFeeAsSixteenBits) {
  // 10000 is 0x2710, so with the low byte first the data ends in 1027. The preview divides by 100
  // to show a percentage: 10000 bps is 100.00%, and 25 bps below is 0.25%.
  expect_dry_run_then_send({"update", A, P, "10000"}, false, std::string(kUpdateTag) + "1027",
                           "\n=== UPDATE AI FEE ===\nNew Fee: 10000 bps (100.00%)\n");
  // The second scenario shares this test with the first, so the node is reset and the fixture set
  // up again, in that order, before another pair of runs is checked.
  node_.reset();
  SetUp();
  // `upd` is `update`; options may stand before, between or after the positional words.
  expect_dry_run_then_send({"upd", A, "-k", keypair_path, P, "25"}, false,
                           std::string(kUpdateTag) + "1900",
                           "\n=== UPDATE AI FEE ===\nNew Fee: 25 bps (0.25%)\n");
}

// The minimum comes before the maximum in the data: 5 is 0500 and 100, or 0x64, is 6400. Swapping
// them would still give eight hex digits, so the order is pinned by the values.
TEST_F(AiFeeCli, ConfigSendsTheBounds) {
  // `cfg` is `config`.
  expect_dry_run_then_send({"cfg", A, P, "5", "100"}, false,
                           std::string(kConfigTag) + "0500" + "6400",
                           "\n=== CONFIGURE AI FEE BOUNDS ===\nMin Fee: 5 bps (0.05%)\n"
                           "Max Fee: 100 bps (1.00%)\n");
}

TEST_F(AiFeeCli, RefusalsBeforeAnythingIsSent) {
  struct Row {
    std::vector<std::string> words;
    bool with_keypair;
    std::string err;  // the whole of standard error
  };
  const std::string invalid = "error: InvalidArgument\n";
  // The numeric rows sit around the edges of an unsigned 16-bit value: 65536 is one past the
  // largest, and signs, fractions and letters are refused with the word echoed back. The bounds
  // rows show that the minimum must be strictly lower, since 100 against 100 fails just as 101
  // does. Bad addresses are described by their length instead of being echoed.
  const std::vector<Row> rows = {
      {{"init", A}, true, "Usage: vmr aifee init <ai_fee_address> <pool_address>\n" + invalid},
      // Options fill no positional slot.
      {{"init", "--dry-run", A, "--keypair", keypair_path},
       true,
       "Usage: vmr aifee init <ai_fee_address> <pool_address>\n" + invalid},
      {{"update", A, P},
       true,
       "Usage: vmr aifee update <ai_fee_address> <pool_address> <fee_bps>\n" + invalid},
      {{"config", A, P, "5"},
       true,
       "Usage: vmr aifee config <ai_fee_address> <pool_address> <min_bps> <max_bps>\n" + invalid},
      {{"init", "bad!", P},
       true,
       "Invalid AI fee address: <not an address: 4 characters>\n" + invalid},
      {{"init", A, "bad!"},
       true,
       "Invalid pool address: <not an address: 4 characters>\n" + invalid},
      {{"update", A, P, "70000"}, true, "Invalid fee_bps value: 70000\n" + invalid},
      {{"update", A, P, "-5"}, true, "Invalid fee_bps value: -5\n" + invalid},
      {{"update", A, P, "2.5"}, true, "Invalid fee_bps value: 2.5\n" + invalid},
      {{"config", A, P, "x", "100"}, true, "Invalid min_bps value: x\n" + invalid},
      {{"config", A, P, "5", "65536"}, true, "Invalid max_bps value: 65536\n" + invalid},
      {{"config", A, P, "100", "100"},
       true,
       "Error: min_bps (100) must be less than max_bps (100)\n" + invalid},
      {{"config", A, P, "101", "100"},
       true,
       "Error: min_bps (101) must be less than max_bps (100)\n" + invalid},
      {{"update", A, P, "25"}, false, "Error: No keypair specified.\n" + invalid},
      // A subcommand that sends takes no word it does not know: not a fifth word, not an unknown
      // option, not -k without its path.
      {{"config", A, P, "5", "100", "extra"},
       true,
       "Error: unexpected word 'extra' for 'vmr aifee config'\n" + invalid},
      {{"init", A, P, "--force"},
       true,
       "Error: unknown option '--force' for 'vmr aifee init'\n" + invalid},
      {{"update", A, P, "-k"},
       true,
       "Error: option '-k' for 'vmr aifee update' needs a value\n" + invalid},
      // A negative number is a positional word, not an option.
      {{"update", A, "-5", P},
       true,
       "Invalid pool address: <not an address: 2 characters>\n" + invalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(args_trace(row.words));
    VmrRun r = aifee(row.words, row.with_keypair);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, row.err);
  }
  // This case stands outside the table because only the end of its output is compared; text may
  // come before the keypair error.
  VmrRun bad = aifee({"init", A, P, "--keypair", "/nope.json"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.err.ends_with("Error: Failed to load keypair: error.FileNotFound\n" + invalid))
      << bad.err;
  // Checked after all the runs, so a request from any row or from the missing keypair file would
  // show here.
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(AiFeeCli, AProgramErrorIsDecodedAndFailsTheCommand) {
  // 6000 is the code in decimal; the simulation report prints it that way with its name and
  // description, while the run below is searched for the hex form, 0x1770.
  script_program_error(6000);
  VmrRun r = aifee({"update", A, P, "30", "--dry-run"});
  // Exit code 3 sets a program error apart from the refusals above, which exit with 1.
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("\nDetected Error Code: 6000 (POOL_STATE)\n"
                       "Description: Pool is paused - operations temporarily disabled\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("error: SimulationFailed\n")) << r.err;

  script_program_error(6000);
  VmrRun sent = aifee({"init", A, P});
  EXPECT_EQ(sent.exit_code, 3) << sent.err;
  EXPECT_NE(sent.err.find("custom program error: 0x1770"), std::string::npos) << sent.err;
  // Without --dry-run the command still stops at the error: no instruction is recorded under
  // "send".
  EXPECT_TRUE(protocol_ixs("send").empty());
}

}  // namespace
}  // namespace vmr::testing
