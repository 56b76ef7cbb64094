#include "app/cli.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/output.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::app {
namespace {

TEST(ExitStatus, NetworkFailuresTwoOnChainFailuresThreeEverythingElseOne) {
  struct Case {
    Error error;
    uint8_t status;
  };
  const Case cases[] = {
      {Error::RpcError, 2},
      {Error::ConnectionRefused, 2},
      {Error::Timeout, 2},
      {Error::HttpError, 2},
      {Error::NetworkUnreachable, 2},
      {Error::CurlFailed, 2},
      {Error::RateLimited, 2},
      {Error::ServerError, 2},
      {Error::RpcFailed, 2},
      {Error::TxRejected, 2},
      {Error::AccountNotFound, 3},
      {Error::TransactionFailed, 3},
      {Error::SimulationFailed, 3},
      {Error::InsufficientBalance, 3},
      {Error::ProgramError, 3},
      {Error::InvalidArgument, 1},
      {Error::MissingArgument, 1},
      {Error::ConfirmationTimeout, 1},
      {Error::FileNotFound, 1},
      {Error::OutOfMemory, 1},
      {Error::CommandFailed, 1},
      {Error::WrongPassword, 1},
      {Error::StoreDamaged, 1},
      {Error::Interrupted, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(error_name(c.error)));
    EXPECT_EQ(exit_status_for_error(c.error), c.status);
  }
}

TEST(StartUpMessages, ExactTexts) {
  std::string captured;
  set_stderr_capture(&captured);
  print_error(Error::InvalidCharacter);
  print_error_message("boom");
  print_invalid_network("mainnet-beta");
  print_unknown_flag("-x");
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured,
            "error: InvalidCharacter\n"
            "Error: boom\n"
            "Error: Invalid network 'mainnet-beta'. Must be: mainnet, devnet, testnet, or "
            "localhost\n"
            "Error: unknown flag '-x'. Run `vmr --help` for the global flags.\n");
}

// The configuration is resolved before dispatch, but a setting that does not resolve is reported by
// the command, at the step where it takes its configuration: after its own words, and not at all
// by a command that takes none.
TEST(BrokenConfiguration, ReportedWhereTheCommandTakesItsConfiguration) {
  constexpr std::string_view kAddress = "11111111111111111111111111111111";
  const std::string kBroken =
      "Error: VELMOR_DEPRECATION_TVL_THRESHOLD='x' is not a whole number from 0 to "
      "18446744073709551615; correct it or unset it for the default\nerror: InvalidCharacter\n";
  struct Case {
    std::vector<std::string_view> args;
    int status;
    std::string err;  // the whole text; empty: anything without the configuration's error
  };
  const Case cases[] = {
      // Words first: their refusal is reported, not the configuration's.
      {{"account", "not-an-address"},
       1,
       "Error: invalid address: <not an address: 14 characters>\nerror: InvalidAddress\n"},
      {{"pool", "show"},
       1,
       "Error: Pool address required\nUsage: vmr pool show <address>\nerror: MissingArgument\n"},
      {{"farm", "claim", "bad"}, 1, "Error: Invalid farm address 'bad'\nerror: InvalidAddress\n"},
      // Then the configuration, for reading and for sending commands alike, with what is wrong.
      {{"account", kAddress}, 1, kBroken},
      {{"pool", "show", kAddress}, 1, kBroken},
      {{"config", "show"}, 1, kBroken},
      {{"farm", "claim", kAddress}, 1, kBroken},
      // Commands that take no configuration run.
      {{"pool"}, 0, ""},
      {{"lottery", "derive", kAddress}, 0, ""},
      {{"wallet", "derive-ata", kAddress, kAddress}, 0, ""},
  };
  Settings settings;
  settings.set(Setting::DeprecationTvlThreshold, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[0]) + " " + std::string(c.args.size() > 1 ? c.args[1] : ""));
    testing::CapturedStderr err;
    EXPECT_EQ(run(c.args, settings), c.status);
    if (c.err.empty()) {
      EXPECT_EQ(err.text.find("InvalidCharacter"), std::string::npos) << err.text;
      EXPECT_EQ(err.text.find("VELMOR_DEPRECATION_TVL_THRESHOLD"), std::string::npos) << err.text;
    } else {
      EXPECT_EQ(err.text, c.err);
    }
  }
}

// A global flag that takes a value is refused without it, standing last or followed by a word that
// reads as an option, before any command runs: `-k -n devnet` must not read "-n" as the key pair.
// A negative number and a lone "-" are values, refused only by the flag's own rule.
TEST(GlobalFlags, AValueFlagTakesNoOptionAsItsValue) {
  // The refusal names the flag; after a path flag, a word that reads as an option but begins with
  // one dash only was probably the path, and it is said how to write it.
  auto missing = [](std::string_view flag, std::string_view hint = {}) {
    std::string text = "Error: option '" + std::string(flag) + "' needs a value\n";
    if (!hint.empty())
      text += "  a path that begins with '-' is written " + std::string(hint) + "\n";
    return text + "error: MissingArgument\n";
  };
  const std::string kAuditUsage = "vmr audit — static analysis of the on-chain C program\n";
  struct Case {
    std::vector<std::string_view> args;
    int status;
    std::string err;  // the whole text, or a part of it when `whole` is false
    bool whole = true;
  };
  const Case cases[] = {
      {{"-k", "-n", "devnet", "audit"}, 1, missing("-k")},
      {{"--keypair", "--verbose", "audit"}, 1, missing("--keypair")},
      {{"--url", "--program-id", "So11111111111111111111111111111111111111112", "audit"},
       1,
       missing("--url")},
      {{"--rpc-url", "--dry-run", "audit"}, 1, missing("--rpc-url")},
      {{"-n", "-k", "k.json", "audit"}, 1, missing("-n")},
      {{"--network", "--help"}, 1, missing("--network")},
      {{"--program-id", "-h", "audit"}, 1, missing("--program-id")},
      {{"--commitment", "--version"}, 1, missing("--commitment")},
      {{"--priority-fee", "--compute-budget", "5", "audit"}, 1, missing("--priority-fee")},
      {{"--compute-budget", "--x", "audit"}, 1, missing("--compute-budget")},
      {{"-k", "--", "audit"}, 1, missing("-k")},
      {{"--keypair", "-user.json", "audit"}, 1, missing("--keypair", "./-user.json")},
      {{"-k", "-x.json", "audit"}, 1, missing("-k", "./-x.json")},
      {{"-k", "-x", "audit"}, 1, missing("-k")},
      {{"--url", "-user.json", "audit"}, 1, missing("--url")},
      {{"-k", "--user.json", "audit"}, 1, missing("-k")},
      {{"--url", "http://127.0.0.1:1", "-k"}, 1, missing("-k")},
      // Values that begin with a dash but read as no option.
      {{"-k", "-", "audit"}, 0, kAuditUsage, false},
      {{"-k", "-5", "audit"}, 0, kAuditUsage, false},
      {{"--program-id", "-5", "audit"},
       1,
       "Error: invalid program id '<not an address: 2 characters>'\nerror: InvalidArgument\n"},
      {{"-n", "-1", "audit"},
       1,
       "Error: Invalid network '-1'. Must be: mainnet, devnet, testnet, or localhost\n"
       "error: InvalidArgument\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view a : c.args) trace += "[" + std::string(a) + "] ";
    SCOPED_TRACE(trace);
    testing::CapturedStderr err;
    EXPECT_EQ(run(c.args, Settings{}), c.status) << err.text;
    if (c.whole) {
      EXPECT_EQ(err.text, c.err);
    } else {
      EXPECT_NE(err.text.find(c.err), std::string::npos) << err.text;
    }
  }
}

// The command runs on the seams it is handed: its RPC client's waits between tries are the
// sleeper's, not the process's.
TEST(EntryPoint, TheCommandWaitsOnTheSeamsItIsHanded) {
  std::vector<uint64_t> waits;
  Seams seams;
  seams.sleeper = [&waits](uint64_t ms) { waits.push_back(ms); };
  const std::vector<std::string_view> line = {"--rpc-url", "http://127.0.0.1:1", "account",
                                              "11111111111111111111111111111111"};
  testing::CapturedStderr err;
  EXPECT_EQ(run(line, Settings{}, seams), 2);
  EXPECT_EQ(waits, (std::vector<uint64_t>{1000, 2000})) << err.text;
}

}  // namespace
}  // namespace vmr::app
