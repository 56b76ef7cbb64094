// `vmr strategy register` and `browse` as processes against the local node, whose stand-in writes
// the registered-strategy account when the register instruction lands; and the offline
// comparison, evolution and fuzzing subcommands as processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/cli_case.hpp"
#include "support/handler_run.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// The fixture's signer (seed 32 x 0x5E) and its registry address under the built-in program id,
// computed once with @solana/kit.
constexpr std::string_view kRegisteringCreator = "9hdr8SYDibjubvqvXXymL53a78EFCvq9utaEuEvp2Qsw";
// Being a literal, this address tests the program's derivation independently. If the test derived
// it with the same code, a change of seeds would go unnoticed.
constexpr std::string_view kCreatorRegistry = "5sp116EeCW9i5QgQo8G5Py2jaHC4b92yngi4hSaQWbro";

// Adds a short way to run `vmr strategy` to the pool fixture. The tests drive the commands from
// outside and judge them by exit code, standard error and what the node logged.
class StrategyRegistryCli : public PoolTradeFixture {
 protected:
  // The words start with the subcommand. Without a keypair the command has no signer, which one of
  // the refusal cases needs.
  VmrRun strategy(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("strategy", words, with_keypair);
  }
};

// The steps depend on each other: registering makes the node write the account, and both browse
// calls then read that account back. Hence the assertions on the exit codes, which end the test at
// the first step that fails.
TEST_F(StrategyRegistryCli, RegisterThenBrowse) {
  // The literal addresses hold only for this signer. If the fixture's key changes, the test stops
  // here instead of failing later on unrelated text.
  ASSERT_EQ(b58(user), kRegisteringCreator);
  const VmrRun reg = strategy({"register", "--preset", "2hop"});
  ASSERT_EQ(reg.exit_code, 0) << reg.err;
  // With no --amount the preset falls back to 1000000000. Its two ops take 4 bytes each, giving
  // the 8 bytes of bytecode, and the second pool sits at slot 3 because a pool fills three account
  // places.
  EXPECT_TRUE(
      reg.err.starts_with("Registering strategy: 2hop\n"
                          "Strategy: total_in=1000000000 min_out=0 n_ops=2 mode=quote\n"
                          "  op 1: SWAP pool dir=0 slot=0\n  op 2: SWAP pool dir=1 slot=3\n"
                          "\nBytecode (8 bytes): 0100000001000103\n"
                          "Strategy PDA: " +
                          std::string(kCreatorRegistry) + "\n\nSending register TX...\n"))
      << reg.err;
  const auto sent = landed_instructions(node_.log(), false);
  ASSERT_EQ(sent.size(), 1u) << node_.log();
  EXPECT_EQ(sent[0].program, program);
  // The new account is writable, the creator is a writable signer, and the System program is
  // read-only. The order is part of what the program expects, so it is compared as a whole.
  EXPECT_EQ(sent[0].accounts, (std::vector<LoggedAccount>{{std::string(kCreatorRegistry), "w"},
                                                          {std::string(kRegisteringCreator), "sw"},
                                                          {b58(kSystemProgramId), "-"}}));
  // An 8-byte tag, then the bytecode length as two little-endian bytes (0800 is 8), then the
  // bytecode itself, the same hex that the command printed.
  EXPECT_EQ(sent[0].data,
            "0000006765727473"
            "0800"
            "0100000001000103");

  const VmrRun board = strategy({"browse"});
  ASSERT_EQ(board.exit_code, 0) << board.err;
  // A strategy that was just registered shows its 8 bytes of bytecode and zeros in the figures
  // after it. The table cuts the creator to its first 8 characters; the detail view below prints
  // it in full.
  EXPECT_TRUE(contains_text(board.err, "\n  1  " + std::string(kCreatorRegistry) +
                                           "      8      0        0     0%             0  " +
                                           std::string(kRegisteringCreator.substr(0, 8)) +
                                           "\n\n1 strategies. "))
      << board.err;

  const VmrRun detail = strategy({"browse", "--detail", std::string(kCreatorRegistry)});
  ASSERT_EQ(detail.exit_code, 0) << detail.err;
  EXPECT_TRUE(detail.err.starts_with("Strategy: " + std::string(kCreatorRegistry) +
                                     "\nCreator:  " + std::string(kRegisteringCreator) +
                                     "\nVersion:  0\nBytecode: 8 bytes\n"))
      << detail.err;
  // The hex read back from the account equals the bytecode sent, which closes the circle from
  // preset to chain and back.
  EXPECT_TRUE(detail.err.ends_with("\nHex: 0100000001000103\n")) << detail.err;
}

// Every refusal stops the command before anything is sent.
TEST_F(StrategyRegistryCli, RegisterRefusals) {
  struct Case {
    std::vector<std::string> words;
    bool with_keypair;
    std::string err;  // a piece of standard error
  };
  // `reg` is accepted as a short form of `register`, since that case gets as far as the preset
  // lookup. An option that does not apply, such as --dry-run, is an error and not ignored;
  // otherwise someone expecting a trial run would send a real transaction.
  const Case cases[] = {
      {{"register"}, true, "Error: --preset <name> required.\nerror: InvalidArgument\n"},
      {{"reg", "--preset", "3hop"}, true, "Unknown preset: 3hop\nerror: InvalidArgument\n"},
      {{"register", "--preset", "2hop", "--dry-run"},
       true,
       "Error: 'vmr strategy register' has no --dry-run; nothing was sent\n"},
      {{"register", "--preset", "2hop", "--pool", "x"},
       true,
       "Error: unknown option '--pool' for 'vmr strategy register'\n"},
      {{"register", "--preset", "2hop"},
       false,
       "\nError: No keypair configured.\nerror: InvalidArgument\n"},
      {{"register", "--preset", "2hop", "-k", "/nonexistent/id.json"},
       true,
       "\nFailed to load keypair.\nerror: InvalidArgument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    const VmrRun r = strategy(c.words, c.with_keypair);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains_text(r.err, c.err)) << r.err;
    EXPECT_FALSE(contains_text(r.err, "Sending register TX")) << r.err;
  }
  // One check after the loop covers all the cases, because the log is not reset between them.
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

// The program's refusal on chain fails the command; nothing is written.
TEST_F(StrategyRegistryCli, RegisterRefusedOnChain) {
  // Makes the node answer with a program error. The exit code is then 3, unlike the 1 of the
  // refusals that come before sending.
  script_program_error(6001);
  const VmrRun r = strategy({"register", "--preset", "roundtrip"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(landed_instructions(node_.log(), true).empty());
  // Browsing afterwards shows that the refused instruction left no account behind. An empty
  // registry is a normal result with exit code 0.
  const VmrRun board = strategy({"browse"});
  EXPECT_EQ(board.exit_code, 0) << board.err;
  EXPECT_TRUE(board.err.ends_with("No strategies registered yet.\n")) << board.err;
}

TEST_F(StrategyRegistryCli, OfflineSubcommandsAsProcesses) {
  // The backtest case reads its pool through the node, so one has to be stored there first, under
  // a key of its own.
  const Pubkey replayed = fixture_key(0xC7);
  preload_pool(pool_fields(), replayed);
  const std::string base = "--rpc-url";
  // Two equal presets must tie in each of the 3 rounds, which gives the 50% win rate. Evolve is
  // asked for a population of 3 but reports 8. With seed 0, both fuzz iterations end in
  // invalid_op, so the breakdown counts 2.
  const std::vector<CliCase> cases = {
      {{"strategy", "compete", "--a", "roundtrip", "--b", "roundtrip", "--rounds", "3"},
       {},
       0,
       {"Strategy Competition: roundtrip vs roundtrip\n3 rounds, ", "\n  ties: 3\n\n",
        "Winner: TIE (50% win rate)\n"}},
      {{"strategy", "compete", "--rounds", "0"}, {}, 1, {"Error: --rounds must be at least 1.\n"}},
      {{"strategy", "sweep", "--preset", "split-60-40"},
       {},
       0,
       {"Amount sweep: split-60-40\n\n", "\nOptimal: "}},
      {{base, node_.url(), "strategy", "backtest", "--pool", b58(replayed)},
       {},
       0,
       {"Backtest: roundtrip over 24h candle history\n", "/24 hours profitable, total P/L: "}},
      {{"strategy", "evolve", "--gens", "1", "--pop", "3"},
       {},
       0,
       {"Strategy Evolution: 1 generations, pop=8\n",
        "\nGen    0: best=", "\nHex bytecode (for disasm/exec):\n  "}},
      {{"strategy", "fuzz", "--seed", "0", "--iters", "2"},
       {},
       0,
       {"  Seed: 0\n", "\n  Error breakdown:\n    invalid_op         2\n"}},
      {{"strategy", "fuzz", "--adversarial", "--seed", "3", "--iters", "1"},
       {},
       0,
       {"Adversarial CU Fuzzer (GA)\n  Generations: 1\n",
        "\n  Gen     0: max_cu=", "\n=== Worst-Case Strategy (max CU) ===\n"}},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c);
  }
  // The backtest only reads from the node, and none of these subcommands may leave a transaction
  // there.
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

}  // namespace
}  // namespace vmr::testing
