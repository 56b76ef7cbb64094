// `vmr market` against the local node: the usage and its exit statuses, create and resolve as
// dry runs and as recorded sends, resolve-option's send, and create-option's refusal to send an
// instruction that cannot carry its expiry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/pda.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// The usage text is pinned by its length together with its first and last lines, so any edit to
// it, even one letter in the middle, has to change this number too. The length is compared only
// where the usage is printed alone, not after an unknown word, when other lines surround it.
constexpr size_t kMarketUsageBytes = 1460;
const std::string kUsageHead = "Usage: vmr market <command> [args]\n\nPrediction Markets";
const std::string kUsageEnd = "    vmr market resolve-option 0\n";

// Runs the market words against the fixture's node and compares two things: the exact text on
// stderr and the instruction the node recorded. Expected accounts are built from `global()` and
// the fixture's `user`, expected data from hex pieces in wire order.
class MarketCli : public PoolTradeFixture {
 protected:
  // Pass false for `with_keypair` when the words already carry their own `--keypair`, so it is not
  // given twice, or when the command must work without a signer, as `list` does.
  VmrRun market(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("market", words, with_keypair);
  }
  // Derived from one text seed and the default program id, so it is the same for every slot. It
  // stands first in the account list of each instruction expected in this suite; slots travel in
  // the data instead.
  std::string global() const {
    const PdaSeed seeds[] = {PdaSeed::text("global_vpool")};
    return b58(find_program_address(seeds, default_program_id()).value().address);
  }
  // The one protocol instruction of the only transaction of `kind`.
  RecordedIx only_ix(std::string_view kind) {
    const auto txs = recorded(kind);
    // This has to be EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions
    // that return void. The guard on the next line therefore does the stopping.
    EXPECT_EQ(txs.size(), 1u);
    // An empty record is returned instead of indexing past the end. The caller's comparison then
    // fails as well, which is also how a transaction with two instructions is caught, since only
    // the number of transactions has an expectation of its own.
    if (txs.size() != 1 || txs[0].size() != 1) return {};
    return txs[0][0];
  }
  // Builds a fixed-width text field: shorter text is filled with zero bytes, longer text is cut.
  // "PRED" in 8 bytes gives 5052454400000000, while a question of 51 characters in 32 bytes ends
  // after "Will deadbeef keep its streak fo".
  static std::string text_hex(std::string_view text, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < size && i < text.size(); ++i) bytes[i] = text[i];
    return hex_encode(bytes);
  }
};

TEST_F(MarketCli, UsageAndExitStatuses) {
  // No word at all counts as a request for help, so it ends with 0 like `help` and `--help`,
  // although the text goes to stderr.
  for (const auto& words : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}}) {
    SCOPED_TRACE(args_trace(words));
    VmrRun r = market(words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.size(), kMarketUsageBytes);
    EXPECT_TRUE(r.err.starts_with(kUsageHead)) << r.err;
    EXPECT_TRUE(r.err.ends_with(kUsageEnd)) << r.err;
    EXPECT_NE(r.err.find("\n\nOther:\n    list                       List active markets\n\n"
                         "Options for create:\n"),
              std::string::npos)
        << r.err;
  }
  // An unknown word is a usage error.
  VmrRun unknown = market({"close"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_TRUE(unknown.err.starts_with("Unknown market subcommand: close\n" + kUsageHead))
      << unknown.err;
  EXPECT_TRUE(unknown.err.ends_with(kUsageEnd + "error: InvalidArgument\n")) << unknown.err;

  // Each row holds the words, the environment, the exit status, the fragments stderr must contain
  // and those it must not. The oracle `0OIl` consists of the four characters that base58 leaves
  // out, and the forbidden heading in that row shows that the key is parsed before the preview is
  // printed.
  const std::vector<CliCase> cases = {
      {{"market", "create"},
       {},
       1,
       {"Error: Question required\nUsage: vmr market create <question> [options]\n",
        "error: MissingArgument"}},
      {{"market", "resolve", "3", "2"},
       {},
       1,
       {"Error: Outcome must be 0 (NO wins) or 1 (YES wins)\n", "error: InvalidArgument"}},
      {{"market", "resolve", "3", "yes"}, {}, 1, {"Error: Invalid outcome (use 0 or 1)\n"}},
      {{"market", "create-option", "q", "--threshold", "5"},
       {},
       1,
       {"Error: --expiry required (unix timestamp)\n", "error: MissingArgument"}},
      {{"market", "resolve-option", "0"},
       {},
       1,
       {"Error: --oracle <pubkey> required (Pyth price feed, pool address, etc.)\n"}},
      // The signer is needed only once the words are good.
      {{"market", "create", "q"},
       {},
       1,
       {"Error: No keypair specified.\n", "error: InvalidArgument"}},
      {{"market", "resolve", "1", "0", "--keypair", "/nonexistent/id.json"},
       {},
       1,
       {"Error: Failed to load keypair: error.FileNotFound\n", "error: InvalidArgument"}},
      {{"market", "resolve-option", "0", "--oracle", "0OIl", "--keypair", keypair_path},
       {},
       1,
       {"Error: Invalid oracle pubkey\n", "error: InvalidArgument"},
       {"RESOLVE BINARY OPTION"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    // These rows already start with `market`, so they bypass the `market()` helper and need the
    // node's address put in front. No key pair is added, which is what lets the "No keypair
    // specified." row work.
    std::vector<std::string> args = {"--rpc-url", node_.url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_cli_case({args, c.env, c.exit_code, c.err_contains, c.err_lacks}, run_vmr_in_process);
  }

  // list reads nothing.
  VmrRun list = market({"list"}, false);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.err,
            "Listing prediction markets...\n(Use 'vmr vpool list' to see all virtual pools)\n");
  // The count is read at the end of the test, so it covers the refusals above as well as `list`:
  // none of them may contact the node.
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(MarketCli, CreateSimulatesThenSendsThePredictionMarket) {
  // Deliberately longer than its 32-byte field: the preview must show the whole question while the
  // instruction carries only the cut form.
  const std::string question = "Will deadbeef keep its streak for thirty more days?";
  const std::string preview = "\n=== CREATE PREDICTION MARKET ===\nQuestion:     " + question +
                              "\nSymbol:       PRED\n"
                              "Base Price:   500000000 (50.0% implied)\n"
                              "Total Shares: 1000000000\n"
                              "Oracle:       " +
                              b58(user) + " (your keypair)\n";
  // The defaults: 50% base price, slope 1000, a billion shares, no allocation, kind 1.
  const std::string data = "6574616572637076" + text_hex(question, 32) + text_hex("PRED", 8) +
                           std::string(256, '0') + le_hex(500'000'000) + le_hex(1000) +
                           le_hex(1'000'000'000) + "00" + "01";
  const std::vector<std::string> accounts = {global(), b58(user), b58(kSystemProgramId)};

  VmrRun dry = market({"create", question, "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(dry.err.starts_with(preview + "Mode:         DRY RUN\n\n")) << dry.err;
  EXPECT_EQ(dry.err.find("Market created!"), std::string::npos) << dry.err;
  // Read before the real send below. A send is checked by a pre-flight that the node also records
  // as "simulate", so afterwards there could be more than one and `only_ix` would fail.
  EXPECT_EQ(only_ix("simulate"), (RecordedIx{program, accounts, data}));
  EXPECT_TRUE(recorded("send").empty());

  VmrRun sent = market({"create", question});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_TRUE(sent.err.starts_with(preview + "\n")) << sent.err;
  EXPECT_TRUE(sent.err.ends_with(
      "Market created! Users can buy YES/NO shares via 'vmr vpool buy/sell <slot>'\n"))
      << sent.err;
  EXPECT_EQ(only_ix("send"), (RecordedIx{program, accounts, data}));
  // The signer's signature verified.
  const auto log = nlohmann::json::parse(node_.log());
  // Simulated entries are skipped; for the sent one, each signature in the log must have been
  // verified by the node.
  for (const auto& tx : log["transactions"]) {
    if (tx["kind"] != "send") continue;
    for (const auto& s : tx["signatures"]) EXPECT_TRUE(s["verified"].get<bool>());
  }
}

TEST_F(MarketCli, CreateWithOptionsAndAFailedSend) {
  // The node must be told to refuse before the command runs. The price below is read on a scale of
  // 1000000000, so 250000000 has to be shown as 25.0%.
  script_program_error(6005);
  VmrRun r = market({"create", "Rain?", "--base-price", "250000000", "--supply", "7"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("Base Price:   250000000 (25.0% implied)\nTotal Shares: 7\n"),
            std::string::npos)
      << r.err;
  // A refused transaction is not a created market.
  EXPECT_EQ(r.err.find("Market created!"), std::string::npos) << r.err;
  // The pre-flight refused it, so it was never sent.
  EXPECT_TRUE(recorded("send").empty());
  const auto checked = recorded("simulate");
  ASSERT_EQ(checked.size(), 1u);
  // Offset 352 follows from the layout in hex digits: 16 for the tag, 64 for the question, 16 for
  // the symbol and 256 for the zero block. The next 48 digits are three u64 values, showing that
  // the slope keeps its default of 1000 when only price and supply are given.
  EXPECT_EQ(checked[0][0].data.substr(352, 48), le_hex(250'000'000) + le_hex(1000) + le_hex(7));
}

TEST_F(MarketCli, ResolveSendsTheGraduateTagWithTheOutcome) {
  const std::vector<std::string> accounts = {global(), b58(user), b58(kSystemProgramId)};
  const std::string preview_yes =
      "\n=== RESOLVE PREDICTION MARKET ===\nSlot:     3\n"
      "Outcome:  YES (streak maintained)\nOracle:   " +
      b58(user) + "\n";
  VmrRun dry = market({"resolve", "3", "1", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(dry.err.starts_with(preview_yes + "Mode:     DRY RUN\n\n")) << dry.err;
  EXPECT_EQ(dry.err.find("Market resolved!"), std::string::npos);
  EXPECT_EQ(only_ix("simulate"),
            (RecordedIx{program, accounts, "0000646172677076" + le_hex(3, 4) + "00" + "01"}));

  // The largest slot a u32 can hold, so its four bytes are ffffffff and a narrower or signed
  // reading would show. The key pair is among the words here, hence the false.
  VmrRun sent = market({"resolve", "4294967295", "0", "--keypair", keypair_path}, false);
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_TRUE(
      sent.err.starts_with("\n=== RESOLVE PREDICTION MARKET ===\nSlot:     4294967295\n"
                           "Outcome:  NO (streak broken)\nOracle:   " +
                           b58(user) + "\n\n"))
      << sent.err;
  EXPECT_TRUE(
      sent.err.ends_with("Market resolved! Outcome: NO wins\n"
                         "Holders of winning shares can redeem via 'vmr vpool claim <slot>'\n"))
      << sent.err;
  // The literal ffffffff00 joins the slot and the zero byte after it; the last byte is the
  // outcome, 00 for NO where the dry run had 01 for YES.
  EXPECT_EQ(only_ix("send"),
            (RecordedIx{program, accounts, "0000646172677076" + std::string("ffffffff00") + "00"}));
}

TEST_F(MarketCli, ResolveOptionNamesTheOracleAccount) {
  const Pubkey oracle = fixture_key(0xC7);
  VmrRun sent = market({"resolve-option", "9", "--oracle", b58(oracle)});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_TRUE(sent.err.starts_with(
      "\n=== RESOLVE BINARY OPTION (permissionless) ===\nSlot:     9\nOracle:   " + b58(oracle) +
      "\nResolver: " + b58(user) +
      " (you — anyone can call this)\n"
      "\nThe C program will read the oracle account and determine the outcome.\n\n"))
      << sent.err;
  EXPECT_TRUE(
      sent.err.ends_with("Resolution submitted! The on-chain program verified the oracle data.\n"
                         "Winners can claim via 'vmr vpool claim <slot>'\n"))
      << sent.err;
  // The oracle takes the third place, where create and resolve name the system program. The data
  // ends after the four slot bytes: no outcome is sent.
  EXPECT_EQ(
      only_ix("send"),
      (RecordedIx{program, {global(), b58(user), b58(oracle)}, "626f7265736f6c76" + le_hex(9, 4)}));
}

// Every check and the whole preview run, and then nothing is sent or simulated: the instruction
// has no room for the expiry.
TEST_F(MarketCli, CreateOptionRefusesAfterItsPreview) {
  const std::string oracle = "H6ARHf6YXhGYeQfUzQNGk6rDNnLBQKrenN712K4AQJEG";
  // Both modes must fail with the same status and error; the only difference allowed is the mode
  // line in the preview. The supply and the length of 8 bytes are not among the words, so the
  // expected text also pins those defaults, and index 7 must be shown as an unnamed program.
  for (bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "dry run" : "send");
    std::vector<std::string> words = {"create-option", "SOL > $200?", "--oracle",    oracle,
                                      "--threshold",   "20000000000", "--condition", "gte",
                                      "--offset",      "300",         "--program",   "7",
                                      "--expiry",      "1711929600"};
    if (dry_run) words.push_back("--dry-run");
    VmrRun r = market(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("\n=== CREATE BINARY OPTION ===\n"
                                 "Question:    SOL > $200?\n"
                                 "Condition:   value gte (>=) 20000000000\n"
                                 "Oracle:      ??? program (idx 7)\n"
                                 "Data:        offset=300, len=8 bytes\n"
                                 "Expiry:      1711929600\n"
                                 "Supply:      1000000000\n"
                                 "Oracle acct: ") +
                         oracle + "\n" + (dry_run ? "Mode:        DRY RUN\n" : "") +
                         "Resolution:  PERMISSIONLESS (anyone can call resolve-option)\n\n"
                         "Error: binary options cannot be created: the instruction has no room "
                         "for the expiry timestamp\n"
                         "error: CommandFailed\n");
  }
  EXPECT_EQ(request_count(), 0u);
}

}  // namespace
}  // namespace vmr::testing
