// `vmr ml` against the local node: usage and exit statuses, the option rules of each sending
// subcommand as the node records the instruction, the refusal of reward weights before anything
// is sent, the train constant setting, and the brain report over crafted accounts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/creation_fixture.hpp"  // value_after
#include "cli/pool_trade_fixture.hpp"
#include "core/hex.hpp"
#include "support/cli_case.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Only the opening lines are compared, so the rest of the usage text can change without touching
// the table in UsageAndExitStatuses.
const std::string kMlUsageFirstLines = "USAGE:\n    vmr ml <subcommand> [options]\n";
// Begins with an empty line's newline, so it matches the heading only where it starts its own
// line. The tests use it to tell a run that ended in success advice from one that did not.
const std::string kNextStepsHeading = "\nNext steps:\n";

// Runs `vmr ml` subcommands against the fixture's node and reads back what the node recorded. A
// test checks two sides: the text and exit status in VmrRun, and the transactions in the node's
// log, which gather until the node is reset.
class MlCli : public PoolTradeFixture {
 protected:
  // Three distinct fixed keys with no account behind them until a test preloads one. Tests rely on
  // that: lottery is never preloaded and serves as the missing account in LogOfOtherAccounts,
  // while farm is loaded there and in the config test as an account that must be refused.
  const Pubkey brain = fixture_key(0xD1);
  const Pubkey farm = fixture_key(0xD2);
  const Pubkey lottery = fixture_key(0xD3);

  // The keypair is supplied unless with_keypair is false, which is how a test shows that a
  // subcommand needs a signer, or, for `log`, that it does not. env adds settings for this run,
  // such as VELMOR_ML_TRAIN_CONSTANT.
  VmrRun ml(const std::vector<std::string>& words, std::map<std::string, std::string> env = {},
            bool with_keypair = true) {
    return run_family("ml", words, with_keypair, std::move(env));
  }
  // Parses the node's whole log afresh on each call and keeps the entries of one kind, "send" or
  // "simulate", in log order. Entries from earlier runs count too, so a test that runs several
  // commands resets the node between them before it counts.
  std::vector<LoggedTransaction> of_kind(std::string_view kind) {
    std::vector<LoggedTransaction> out;
    for (auto& tx : parse_node_log(node_.log())) {
      if (tx.kind == kind) out.push_back(std::move(tx));
    }
    return out;
  }
  // The protocol instruction of the one transaction sent.
  LoggedInstruction sent_ix() {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot stand in a function that returns one. With nothing sent, the empty instruction
    // returned makes the caller's comparisons fail instead of reading past the end of a vector.
    auto txs = of_kind("send");
    EXPECT_EQ(txs.size(), 1u);
    if (txs.empty() || txs[0].instructions.empty()) return {};
    EXPECT_TRUE(txs[0].landed);
    // The last instruction is the one compared, whatever precedes it in the transaction.
    return txs[0].instructions.back();
  }
};

// Asking for help, or giving no subcommand at all, is a success with status 0, though the usage
// goes to standard error. A subcommand that lacks a word, or has one it cannot read, is a refusal
// with status 1. Action names are matched by exact case: "FEE+" is unknown though "fee+" is valid.
TEST_F(MlCli, UsageAndExitStatuses) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err;  // the start of standard error
  };
  // Where two words are needed, giving one brings the same refusal as giving none would: `config`
  // with just a brain asks for both addresses. With both addresses but no switch, `config` still
  // refuses, as it would have nothing to change.
  const std::vector<Case> cases = {
      {{}, 0, kMlUsageFirstLines},
      {{"help"}, 0, kMlUsageFirstLines},
      {{"--help"}, 0, kMlUsageFirstLines},
      {{"-h"}, 0, kMlUsageFirstLines},
      {{"init"}, 1, "Error: Pool address required\nUsage: vmr ml init <pool> [options]\n"},
      {{"init", "bad"}, 1, "Error: Invalid pool address 'bad'\n"},
      {{"config", b58(brain)},
       1,
       "Error: Brain and pool addresses required\nUsage: vmr ml config <brain> <pool> [options]\n"},
      {{"config", "bad", b58(pool)}, 1, "Error: Invalid brain address 'bad'\n"},
      {{"config", b58(brain), "bad"}, 1, "Error: Invalid pool address 'bad'\n"},
      {{"config", b58(brain), b58(pool)},
       1,
       "Error: Specify at least one option (--enable/--disable/--auto-apply/--manual/--w-*)\n"},
      {{"train"}, 1, "Error: Brain address required\nUsage: vmr ml train <brain> [options]\n"},
      {{"apply", b58(brain)},
       1,
       "Error: Brain address and action required\nUsage: vmr ml apply <brain> <action>\n"
       "Actions: hold, fee+, fee-, amp+, amp-, farm+, farm-, lot+, lot-\n"},
      {{"apply", b58(brain), "FEE+"},
       1,
       "Error: Unknown action 'FEE+'\n"
       "Valid actions: hold, fee+, fee-, amp+, amp-, farm+, farm-, lot+, lot-\n"},
      {{"log"}, 1, "Error: Brain address required\nUsage: vmr ml log <brain>\n"},
      {{"log", "bad"}, 1, "Error: Invalid brain address 'bad'\n"},
      // Each subcommand knows its own switches only, and no option goes without its value.
      {{"init", b58(pool), "--enable"}, 1, "Error: unknown option '--enable' for 'vmr ml init'\n"},
      {{"init", b58(pool), "--min-fee", "1", "--max-fee"},
       1,
       "Error: option '--max-fee' for 'vmr ml init' needs a value\n"},
      {{"config", b58(brain), b58(pool), "--stable"},
       1,
       "Error: unknown option '--stable' for 'vmr ml config'\n"},
      {{"apply", b58(brain), "hold", "--farm", b58(pool)},
       1,
       "Error: unknown option '--farm' for 'vmr ml apply'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = ml(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Only the start is compared, since more text may follow the expected lines, as it does after
    // the usage heading.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  // Checked once after the whole table: not one of these lines, the help included, made a request
  // to the node.
  EXPECT_EQ(request_count(), 0u);
}

// A bound that is not a number of its field's size is refused where it stands, rather than
// replaced by its default, before anything is read or sent.
TEST_F(MlCli, BadBoundsAreRefusedNotDefaulted) {
  // Each value misses its field for a different reason: not a number, 65536 being one above the
  // u16 limit of 65535, 300 being above the u8 limit of 255, a sign, a fraction. In the third row
  // both options are bad and the one named is the first on the line. "-1" is read as the value of
  // --max-amp, not as another option.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--min-fee", "abc"}, "Error: Invalid value for --min-fee: 'abc'\n"},
      {{"--max-fee", "65536"}, "Error: Invalid value for --max-fee: '65536'\n"},
      {{"--fee-step", "300", "--min-fee", "x"}, "Error: Invalid value for --fee-step: '300'\n"},
      {{"--max-amp", "-1"}, "Error: Invalid value for --max-amp: '-1'\n"},
      {{"--amp-step", "1.5", "--dry-run"}, "Error: Invalid value for --amp-step: '1.5'\n"},
  };
  for (const auto& [options, err] : cases) {
    SCOPED_TRACE(args_trace(options));
    std::vector<std::string> words = {"init", b58(pool)};
    words.insert(words.end(), options.begin(), options.end());
    VmrRun r = ml(words);
    EXPECT_EQ(r.exit_code, 1);
    // Compared whole, so the refusal must come before the preview heading and name one option
    // only.
    EXPECT_EQ(r.err, err + "error: InvalidArgument\n");
  }
  EXPECT_EQ(request_count(), 0u);
}

// The keypair is loaded before any request, so both a missing keypair and an unreadable one end
// with status 1 and an untouched node. In the second run the path on the command line is the one
// tried, although a keypair is also supplied by ml().
TEST_F(MlCli, SignerRefusals) {
  VmrRun none = ml({"train", b58(brain)}, {}, false);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(none.err.starts_with("Error: No keypair specified.\n")) << none.err;
  VmrRun bad = ml({"train", b58(brain), "--keypair", "/nonexistent/id.json"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Error: Failed to load keypair: error.FileNotFound\n"), std::string::npos)
      << bad.err;
  EXPECT_EQ(request_count(), 0u);
}

// The refusal depends on the option's presence, not on its value or its neighbours: "abc" gets the
// same message as 300, and a valid --enable beside it does not let the rest of the command
// through.
TEST_F(MlCli, ReportWeightsAreRefusedBeforeAnythingIsSent) {
  const std::string weights = "Error: reward weights cannot be set by this instruction\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> lines = {
      {{"--w-volume", "300"}, weights},
      {{"--enable", "--w-fees", "100"}, weights},
      {{"--w-stability", "abc", "--enable"}, weights},
      // Even without its value: a sending subcommand refuses an option that lacks it.
      {{"--enable", "--w-tvl"}, "Error: option '--w-tvl' for 'vmr ml config' needs a value\n"},
  };
  for (const auto& [options, err] : lines) {
    SCOPED_TRACE(args_trace(options));
    std::vector<std::string> words = {"config", b58(brain), b58(pool)};
    words.insert(words.end(), options.begin(), options.end());
    VmrRun r = ml(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, err + "error: InvalidArgument\n");
  }
  // A weight word is no value of another option: that option stands without its value.
  VmrRun path = ml({"config", b58(brain), b58(pool), "--enable", "--keypair", "--w-fees", "5"});
  EXPECT_EQ(path.exit_code, 1);
  EXPECT_EQ(
      path.err,
      "Error: option '--keypair' for 'vmr ml config' needs a value\nerror: InvalidArgument\n");
  EXPECT_EQ(request_count(), 0u);
}

// The brain's key is made during the run, so the test cannot know it beforehand. It takes the
// address from the output and then requires the same one in the heading, the advice, the account
// list and the second signature.
TEST_F(MlCli, InitSendsTheBoundsSignedByTheFreshBrain) {
  struct Case {
    std::vector<std::string> options;
    std::string data;  // after the tag
    std::string type_line, fee_line, amp_line;
  };
  // The data is little-endian, in the order type, minimum and maximum fee, minimum and maximum
  // amplification, fee step, amplification step. With the defaults, 0a00 is 10, 6400 is 100,
  // 64000000 is 100, 88130000 is 0x1388 or 5000, 05 is 5 and 3200 is 50. In the second case 70000
  // is 0x11170, sent as 70110100. In the third, --stable follows --volatile and the later one
  // wins.
  const std::vector<Case> cases = {
      {{},
       "01"
       "0a00"
       "6400"
       "64000000"
       "88130000"
       "05"
       "3200",
       "Type:       Stable Pool\n",
       "Fee Range:  10-100 bps (step: 5)\n",
       "Amp Range:  100-5000 (step: 50)\n"},
      // Amplification is a u32.
      {{"--volatile", "--max-amp", "70000", "--amp-step", "7"},
       "00"
       "0a00"
       "6400"
       "64000000"
       "70110100"
       "05"
       "0700",
       "Type:       Volatile Pool\n",
       "Fee Range:  10-100 bps (step: 5)\n",
       "Amp Range:  100-70000 (step: 7)\n"},
      {{"--volatile", "--stable", "--min-fee", "1"},
       "01"
       "0100"
       "6400"
       "64000000"
       "88130000"
       "05"
       "3200",
       "Type:       Stable Pool\n",
       "Fee Range:  1-100 bps (step: 5)\n",
       "Amp Range:  100-5000 (step: 50)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.options));
    // The reset empties the log, without which sent_ix would count the sends of earlier cases as
    // well. The user pays for the transaction, so it is funded again before each run.
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
    std::vector<std::string> words = {"init", b58(pool)};
    words.insert(words.end(), c.options.begin(), c.options.end());
    VmrRun r = ml(words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string brain_text = value_after(r.err, "Brain:      ");
    EXPECT_TRUE(r.err.starts_with("\n=== INITIALIZE ML BRAIN ===\nPool:       " + b58(pool) +
                                  "\nBrain:      " + brain_text + "\n" + c.type_line + c.fee_line +
                                  c.amp_line + "\n"))
        << r.err;
    EXPECT_NE(r.err.find("\nML Brain Address: " + brain_text +
                         "\nSave this address - you'll need it to configure and train the "
                         "brain.\n" +
                         kNextStepsHeading),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vmr ml config " + brain_text + "\n"), std::string::npos);
    EXPECT_NE(r.err.find("vmr pool show " + b58(pool) + "\n"), std::string::npos);
    const LoggedInstruction ix = sent_ix();
    // Order matters here, as the program receives accounts by position. The flags are "s" for
    // signer and "w" for writable: the brain signs for its own creation, and the system program
    // needs neither.
    EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{brain_text, "sw"},
                                                       {b58(pool), "w"},
                                                       {b58(user), "sw"},
                                                       {b58(kSystemProgramId), "-"}}));
    EXPECT_EQ(ix.data, "72626c6d74696e69" + c.data);
    const auto log = nlohmann::json::parse(node_.log());
    // The parsed instruction does not show signatures, so the raw log is read. Other kinds of
    // entry are skipped. Two signatures are required: the fee payer's, which comes first in a
    // Solana transaction, then the brain's.
    for (const auto& tx : log["transactions"]) {
      if (tx["kind"] != "send") continue;
      ASSERT_EQ(tx["signatures"].size(), 2u);
      EXPECT_EQ(tx["signatures"][1]["pubkey"], brain_text);
      for (const auto& s : tx["signatures"]) EXPECT_TRUE(s["verified"].get<bool>());
    }
  }
}

// A simulation creates no brain, so the run must not offer an address to save or any next steps
// that would use it. The preview still shows, with the mode line closing it.
TEST_F(MlCli, InitDryRunSimulatesOnly) {
  VmrRun r = ml({"init", b58(pool), "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Amp Range:  100-5000 (step: 50)\nMode:       DRY RUN\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("=== SIMULATION RESULT ==="), std::string::npos);
  EXPECT_EQ(r.err.find("ML Brain Address"), std::string::npos);
  EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
  EXPECT_TRUE(of_kind("send").empty());
  EXPECT_EQ(of_kind("simulate").size(), 1u);
}

// Unlike an init dry run, these act on a brain that already has an address, so the advice about it
// still holds after a simulation.
TEST_F(MlCli, ConfigAndTrainDryRunsSimulateOnly) {
  struct Case {
    std::vector<std::string> words;
    std::string preview_end;  // the last preview line, the mode line and the empty line
    std::string next_step;
  };
  const std::vector<Case> cases = {
      {{"config", b58(brain), b58(pool), "--enable", "--dry-run"},
       "Enabled:    Yes\nMode:       DRY RUN\n\n",
       "vmr ml train " + b58(brain) + "\n"},
      {{"train", b58(brain), "--dry-run"},
       "recent observations\nMode:       DRY RUN\n\n",
       "vmr ml log " + b58(brain) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
    // `config` with --enable alone has to read the stored auto-apply switch, so the brain must
    // exist on the node even for a dry run.
    preload(brain, default_program_id(), ml_brain_account().bytes());
    VmrRun r = ml(c.words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.preview_end), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("=== SIMULATION RESULT ==="), std::string::npos) << r.err;
    // A simulation that succeeds is a success, and its next steps follow.
    EXPECT_NE(r.err.find(kNextStepsHeading), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.next_step), std::string::npos) << r.err;
    EXPECT_TRUE(of_kind("send").empty());
    EXPECT_EQ(of_kind("simulate").size(), 1u);
  }
}

// The instruction carries both switches each time, one byte for enabled and one for auto-apply, so
// one that is left out must be filled from the brain's account or it would be overwritten. Stored
// 0 and 1 with --enable gives 0101: the first byte from the option, the second from the account.
TEST_F(MlCli, ConfigSendsTheSwitchesGivenAndKeepsTheStoredOthers) {
  struct Case {
    uint8_t enabled, auto_apply;  // the brain's stored switches
    std::vector<std::string> options;
    std::string data;
    std::vector<std::string> lines;
  };
  // In the first two cases --enable and --disable are both given and the later one wins, whatever
  // is stored. The rows with --auto-apply differ only in the stored enabled byte, which shows up
  // unchanged: 0001 against 0101.
  const std::vector<Case> cases = {
      {1, 1, {"--disable", "--enable"}, "0101", {"Enabled:    Yes\n"}},
      {1,
       1,
       {"--enable", "--disable", "--manual"},
       "0000",
       {"Enabled:    No\n", "Auto Apply: No (manual)\n"}},
      {0, 0, {"--auto-apply"}, "0001", {"Auto Apply: Yes (automatic)\n"}},
      {1, 0, {"--auto-apply"}, "0101", {"Auto Apply: Yes (automatic)\n"}},
      {0, 1, {"--enable"}, "0101", {"Enabled:    Yes\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.options));
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
    MlFields f;
    f.enabled = c.enabled;
    f.auto_apply = c.auto_apply;
    preload(brain, default_program_id(), ml_brain_account(f).bytes());
    std::vector<std::string> words = {"config", b58(brain), b58(pool)};
    words.insert(words.end(), c.options.begin(), c.options.end());
    VmrRun r = ml(words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("\n=== CONFIGURE ML BRAIN ===\nBrain:      " + b58(brain) +
                                  "\nPool:       " + b58(pool) + "\n"))
        << r.err;
    for (const auto& line : c.lines) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("V2 Weights"), std::string::npos);
    EXPECT_NE(r.err.find("vmr ml train " + b58(brain) + "\n"), std::string::npos);
    const LoggedInstruction ix = sent_ix();
    // The pool is passed for reading only; the brain is the account that changes.
    EXPECT_EQ(ix.accounts,
              (std::vector<LoggedAccount>{{b58(brain), "w"}, {b58(pool), "-"}, {b58(user), "sw"}}));
    EXPECT_EQ(ix.data, "6172626c6d676663" + c.data);
  }
}

TEST_F(MlCli, ConfigWithASwitchLeftOutNeedsTheBrain) {
  // Owned by the program but filled with 200 bytes of 7, so it is the content, not the owner, that
  // makes it no brain. The first case needs the opposite: the brain address is left without an
  // account.
  preload(farm, default_program_id(), std::vector<uint8_t>(200, 7));
  const std::vector<CliCase> cases = {
      {{"config", b58(brain), b58(pool), "--enable"},
       {},
       3,
       {"Brain account not found. Has it been initialized?\n"}},
      {{"config", b58(farm), b58(pool), "--manual"},
       {},
       1,
       {"Error: Not a valid ML brain account\nerror: InvalidArgument\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    VmrRun r = ml(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const auto& line : c.err_contains) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    // The stored switches are read before the preview is printed, so a failed read leaves no
    // heading that would suggest the change was under way.
    EXPECT_EQ(r.err.find("=== CONFIGURE ML BRAIN ==="), std::string::npos) << r.err;
  }
  EXPECT_TRUE(of_kind("send").empty());
  EXPECT_TRUE(of_kind("simulate").empty());
}

// The constant is taken from the environment, in decimal or in hex with 0x, and is zero when
// unset. It closes the instruction data.
TEST_F(MlCli, TrainCarriesTheConfiguredConstant) {
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    std::vector<LoggedAccount> accounts;
    uint64_t constant;
  };
  // With no options the brain appears twice, because the second place must be filled. The farm and
  // lottery places are optional and close up: with --lottery alone, the lottery is fourth, where
  // the farm stands in the full list.
  const std::vector<Case> cases = {
      {{}, {}, {{b58(brain), "w"}, {b58(brain), "w"}, {b58(user), "sw"}}, 0},
      {{"--pool", b58(pool), "--farm", b58(farm), "--lottery", b58(lottery)},
       {{"VELMOR_ML_TRAIN_CONSTANT", "0x0123456789abcdef"}},
       {{b58(brain), "w"},
        {b58(pool), "w"},
        {b58(user), "sw"},
        {b58(farm), "w"},
        {b58(lottery), "w"}},
       0x0123456789ABCDEF},
      // An address option left out is the brain in the pool's place, and nothing at the farm's.
      {{"--lottery", b58(lottery)},
       {{"VELMOR_ML_TRAIN_CONSTANT", "42"}},
       {{b58(brain), "w"}, {b58(brain), "w"}, {b58(user), "sw"}, {b58(lottery), "w"}},
       42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.options));
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
    std::vector<std::string> words = {"train", b58(brain)};
    words.insert(words.end(), c.options.begin(), c.options.end());
    VmrRun r = ml(words, c.env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("\n=== TRAIN ML BRAIN ===\nBrain:      " + b58(brain) +
                                  "\nNote:       Batch Q-learning will process recent "
                                  "observations\n\n"))
        << r.err;
    EXPECT_NE(r.err.find("vmr ml log " + b58(brain) + "\n"), std::string::npos);
    EXPECT_NE(r.err.find("vmr ml apply " + b58(brain) + "\n"), std::string::npos);
    EXPECT_EQ(r.err.find("vmr pool show"), std::string::npos);
    const LoggedInstruction ix = sent_ix();
    EXPECT_EQ(ix.accounts, c.accounts);
    EXPECT_EQ(ix.data,
              "006c6d6e69617274"
              "3200" +
                  le_hex(c.constant));
  }
  // One that does not parse is refused by name, never left out.
  node_.reset();
  // The bad --pool must stop the run. Falling back to the brain, as for an option left out, would
  // train without the pool the user meant.
  VmrRun typo = ml({"train", b58(brain), "--pool", "bad", "--lottery", b58(lottery)});
  EXPECT_EQ(typo.exit_code, 1);
  EXPECT_EQ(typo.err, "Error: Invalid --pool address 'bad'\nerror: InvalidAddress\n");
  EXPECT_EQ(request_count(), 0u);
  // The setting is parsed as a u64, so the message gives that type's limit. A bad value is refused
  // before any request rather than read as zero.
  VmrRun bad = ml({"train", b58(brain)}, {{"VELMOR_ML_TRAIN_CONSTANT", "-1"}});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err,
            "Error: VELMOR_ML_TRAIN_CONSTANT='-1' is not a whole number from 0 to "
            "18446744073709551615\nerror: InvalidArgument\n");
  EXPECT_EQ(request_count(), 0u);
}

// The code is the action's place in the usage list counted from zero: hold is 0, fee+ 1, fee- 2,
// and so on to lot- at 8. It is sent as one byte after the tag. The pool given with --pool takes
// the second account place.
TEST_F(MlCli, ApplySendsTheActionCode) {
  VmrRun r = ml({"apply", b58(brain), "lot-", "--pool", b58(pool)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("\n=== APPLY ML ACTION ===\nBrain:      " + b58(brain) +
                                "\nAction:     lot- (code: 8)\n\n"))
      << r.err;
  EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
  LoggedInstruction ix = sent_ix();
  EXPECT_EQ(ix.accounts,
            (std::vector<LoggedAccount>{{b58(brain), "w"}, {b58(pool), "w"}, {b58(user), "sw"}}));
  EXPECT_EQ(ix.data,
            "006c6d796c707061"
            "08");

  // Clears the first run's send from the log; otherwise the check at the end would find it and
  // blame the dry run.
  node_.reset();
  node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
  VmrRun dry = ml({"apply", b58(brain), "hold", "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.err.find("Action:     hold (code: 0)\nMode:       DRY RUN\n"), std::string::npos);
  EXPECT_TRUE(of_kind("send").empty());
}

// The node is set to answer with a program error. The command must pass that on as status 3, with
// the error name as the last line, so that a script does not take a rejected transaction for a
// success.
TEST_F(MlCli, AFailedSendFailsTheCommand) {
  script_program_error(6026);
  VmrRun r = ml({"apply", b58(brain), "fee+"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("=== TRANSACTION FAILED ==="), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: TransactionFailed\n")) << r.err;
}

TEST_F(MlCli, LogReportsTheBrain) {
  MlFields f;
  f.pool = pool;
  f.authority = user;
  // With all five weights at zero the report says that defaults are in use instead of listing
  // them.
  f.w_stability = f.w_volume = f.w_traders = f.w_tvl = f.w_fees = 0;
  // The size is exactly what the table needs: 27 states of 9 actions at 4 bytes each is 972 bytes,
  // which starting at offset 220 ends at 1192.
  AccountBuilder b = ml_brain_account(f, 1192);
  for (int s = 0; s < 27; ++s)
    for (int a = 0; a < 9; ++a) b.i32(220 + 36 * s + 4 * a, 50);
  // State 3, action 2, at offset 220 + 108 + 8 = 336. Action 2 is fee-, hence "State  3: FEE-
  // (Q=900)". The other states hold 50 for each action and do not appear in the report.
  b.i32(220 + 36 * 3 + 4 * 2, 900);
  preload(brain, default_program_id(), b.bytes(), 9'000'000);
  // Runs without a keypair: the report only reads.
  VmrRun r = ml({"log", b58(brain)}, {}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Compared whole, so a line added, dropped or moved in the report fails here, as does a change
  // in column spacing.
  EXPECT_EQ(r.err,
            "\n=== ML BRAIN STATE ===\nBrain:      " + b58(brain) +
                "\n\nAccount Size: 1192 bytes\nLamports:     9000000\n"
                "Discriminator: MLBRAIN! (valid)\n"
                "Pool:         " +
                b58(pool) + "\nAuthority:    " + b58(user) +
                "\nEnabled:      Yes\nAuto-Apply:   No\nLast Action:  3\nLast State:   13\n"
                "Pool Type:    Stable\nObservations: 150\nTrain Count:  12\nEpoch:        4\n"
                "Last Train:   slot 1000\nLast Action:  slot 1010\nAlpha:        100/1000\n"
                "Epsilon:      50/1000\nFee Range:    1-100 bps\n"
                "\nV2 Reward Weights (if configured):\n"
                "  Using defaults (weights all zero = not configured)\n"
                "\nQ-Table Best Actions (top states):\n  State  3: FEE- (Q=900)\n");
  EXPECT_TRUE(of_kind("send").empty());
  EXPECT_TRUE(of_kind("simulate").empty());
}

TEST_F(MlCli, LogOfOtherAccounts) {
  std::vector<uint8_t> foreign = ml_brain_account().bytes();
  // One changed byte spoils the discriminator while the rest of the account stays a valid brain.
  // The report then gives size and balance, warns, and still ends with status 0.
  foreign[0] = 'X';
  preload(brain, default_program_id(), foreign);
  // Valid brain bytes under another owner: the owner check must refuse them with status 1, even
  // though the content would pass.
  preload(farm, fixture_key(0x99), ml_brain_account().bytes());
  VmrRun warned = ml({"log", b58(brain)});
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_TRUE(
      warned.err.ends_with("Account Size: 8192 bytes\nLamports:     10000000\n"
                           "Warning: Not a valid ML brain account (wrong discriminator)\n"))
      << warned.err;
  VmrRun missing = ml({"log", b58(lottery)});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_NE(missing.err.find("\n\nBrain account not found. Has it been initialized?\n"),
            std::string::npos)
      << missing.err;
  VmrRun owner = ml({"log", b58(farm)});
  EXPECT_EQ(owner.exit_code, 1);
  EXPECT_NE(owner.err.find("Error: Account " + b58(farm) + " is not owned by the program "),
            std::string::npos);
  // Set up last, since the fault would also hit the account reads of the runs above. A node that
  // answers with an error gives status 2, apart from the 3 for an account that does not exist, so
  // a script can tell a busy node from a missing brain.
  node_.admin(
      "faults",
      R"({"method":"getAccountInfo","count":5,"rpcError":{"code":-32000,"message":"busy"}})");
  VmrRun failed = ml({"log", b58(brain)});
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_NE(failed.err.find("Error fetching brain account: error.NoResult\n"), std::string::npos);
}

}  // namespace
}  // namespace vmr::testing
