// `coordinator`, `memory` and `marketplace` as a user runs them: the routing of their command
// words, a seed piped in, and how a refusal ends the process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

TEST(PeripheryCli, WordsAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    int exit_code;
    std::string err_tail;  // what standard error ends with
  };
  const Case cases[] = {
      {{"coord", "test"}, std::nullopt, 0, "  Total cost: 500000 lamports (≈ 0.0005 SOL)\n"},
      {{"memory", "offer", "notes", "5", "-"},
       "a seed kept off the command line\n",
       0,
       "  [Plaintext never exposed in offer]\n"},
      {{"memory", "offer", "notes", "12x", "seed"}, std::nullopt, 1, "error: InvalidCharacter\n"},
      {{"coordinator", "register", "a", "b"},
       std::nullopt,
       1,
       "Usage: vmr coordinator register <name> <model> <capabilities>\nerror: InvalidArgs\n"},
      {{"marketplace", "stats"},
       std::nullopt,
       1,
       "Unknown marketplace command: stats\nerror: UnknownCommand\n"},
      {{"marketplace", "settle", "offer-7", "900"},
       std::nullopt,
       0,
       "  Payment: 900 lamports → seller (simulated — nothing was sent)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const VmrRun run = run_vmr(c.args, {}, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.err.ends_with(c.err_tail)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace vmr::testing
