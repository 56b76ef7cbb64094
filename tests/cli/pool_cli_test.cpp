// `vmr pool` as a user meets it: usage, unknown subcommands and the routing of every subcommand
// word and alias, run as a real process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Runs the `vmr` executable with `pool` command lines and compares the exit code and standard
// error with fixed text. The two constants hold the head and tail of the pool usage page, so the
// table of cases can pin both ends without repeating the middle. One test drives usage and unknown
// words through that table, one looks for a single example line, and one runs each alias beside
// its full spelling and expects the same answer.
const std::string kUsageStart = "USAGE:\n    vmr pool <subcommand> [options]\n\nSUBCOMMANDS:\n";
const std::string kPoolUsageEnd = "    vmr pool remove-liquidity <pool> 500000000\n";

TEST(PoolCli, UsageAndUnknownSubcommands) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_prefix;  // what standard error begins with
    std::string err_suffix;  // what it ends with
  };
  // Matching is exact: "Swap" is refused and merely earns a hint, and an empty word counts as
  // unknown instead of letting "list" take its place. Hints follow the usage page, so the expected
  // suffix grows while the prefix stays the same.
  const std::vector<Case> cases = {
      {{"pool"}, 0, kUsageStart, kPoolUsageEnd},
      {{"pool", "help"}, 0, kUsageStart, kPoolUsageEnd},
      {{"pool", "--help"}, 0, kUsageStart, kPoolUsageEnd},
      {{"pool", "help", "swap"}, 0, kUsageStart, kPoolUsageEnd},
      {{"pool", "Swap"},
       1,
       "Unknown pool subcommand: Swap\n" + kUsageStart,
       kPoolUsageEnd + "Did you mean 'vmr pool swap'?\nerror: InvalidArgument\n"},
      {{"pool", "-h"}, 0, kUsageStart, kPoolUsageEnd},
      {{"pool", "", "list"},
       1,
       "Unknown pool subcommand: \n" + kUsageStart,
       kPoolUsageEnd + "error: InvalidArgument\n"},
      {{"pool", "add-liq-2"},
       1,
       "Unknown pool subcommand: add-liq-2\n" + kUsageStart,
       kPoolUsageEnd + "Did you mean 'vmr pool add-liq-n' or 'vmr pool add-liq-1'?\nerror: "
                       "InvalidArgument\n"},
      {{"pool", "frobnicate"},
       1,
       "Unknown pool subcommand: frobnicate\n" + kUsageStart,
       kPoolUsageEnd + "error: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    VmrRun r = run_vmr(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err.substr(0, 200);
    EXPECT_TRUE(r.err.ends_with(c.err_suffix)) << r.err.substr(r.err.size() - 200);
    // Usage goes to standard error even when the exit code is 0, which keeps standard output empty
    // for scripts.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(PoolCli, UsageCarriesTheProgramIdExample) {
  VmrRun r = run_vmr({"pool"});
  ASSERT_EQ(r.exit_code, 0);
  // The newlines on both sides pin a whole line, so a longer or cut address would not match.
  EXPECT_NE(r.err.find("\n    vmr pool show AMMVe1morProgramP1aceho1der11111111111111111\n"),
            std::string::npos);
}

// Every alias reaches the same handler as its subcommand's first spelling: without further words
// both answer alike (each handler's own missing-argument lines).
TEST(PoolCli, AliasesReachTheirSubcommand) {
  const std::pair<std::string, std::string> aliases[] = {
      {"wizard", "create-wizard"},
      {"chart", "candles"},
      {"add-liq", "add-liquidity"},
      {"remove-liq", "remove-liquidity"},
      {"set-cb", "set-circuit-breaker"},
      {"reset-cb", "reset-circuit-breaker"},
      {"set-rl", "set-rate-limit"},
      {"flash", "flash-loan"},
      {"route", "multihop"},
      {"mig", "migration"},
      {"add-liq-n", "add-liquidity-n"},
      {"remove-liq-n", "remove-liquidity-n"},
      {"rem-liq-n", "remove-liquidity-n"},
      {"add-liq-single", "add-liquidity-single"},
      {"add-liq-1", "add-liquidity-single"},
  };
  for (const auto& [alias, word] : aliases) {
    SCOPED_TRACE(alias);
    // Both runs get the same extra arguments, so the subcommand word is the one difference between
    // them.
    VmrRun a = run_vmr({"pool", alias}, {}, "");
    VmrRun b = run_vmr({"pool", word}, {}, "");
    EXPECT_EQ(a.exit_code, b.exit_code);
    EXPECT_EQ(a.err, b.err);
    // A refusal repeats the typed word, so an unrouted alias would already differ above; this
    // check names that cause outright.
    EXPECT_EQ(a.err.find("Unknown pool subcommand"), std::string::npos) << a.err;
  }
}

}  // namespace
}  // namespace vmr::testing
