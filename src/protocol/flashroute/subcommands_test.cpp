// `vmr flash` and `vmr route` dispatch: their usage texts, help words and unknown words.
#include "protocol/flashroute/subcommands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"

namespace vmr::testing {
namespace {

// Checks selected fragments instead of the whole text, so other wording can change freely. The
// opening is tested with starts_with because nothing may come before it.
TEST(FlashRouteUsage, TextsCarryTheirFixedLines) {
  const std::string flash = flash_usage_text();
  EXPECT_TRUE(flash.starts_with("USAGE:\n    vmr flash <subcommand> [options]\n")) << flash;
  // Newlines and indentation inside a fragment are part of the match. "custom\n    program error"
  // holds only while the paragraph wraps at that point, and a leading "\n" requires the heading to
  // start its own line.
  for (std::string_view line : {
           "DISABLED in the deployed program since velmor.c 121f5986 (C22)",
           "custom\n    program error 0x1770 until the repay check ships",
           "SUBCOMMANDS:\n    borrow <pool>          Borrow tokens from a pool\n",
           "        --amount0 <n>      Amount of token0 to borrow (required*)\n",
           "        --amount1 <n>      Amount of token1 to borrow (required*)\n",
           "        --priority-fee <n> Priority fee in micro-lamports\n",
           "        --dry-run          Simulate without sending\n",
           "\nFLASH LOAN MECHANICS:\n",
           "\nFEE STRUCTURE:\n",
           "    vmr flash borrow <pool> --amount0 1000\n",
           "via CPI in the same transaction",
       }) {
    // Streaming the fragment names the missing one, since the loop shares a single assertion.
    EXPECT_NE(flash.find(line), std::string::npos) << line;
  }
  const std::string route = route_usage_text();
  EXPECT_TRUE(route.starts_with("USAGE:\n    vmr route <subcommand> [options]\n")) << route;
  for (std::string_view line : {
           "SUBCOMMANDS:\n    execute                Execute a multi-hop swap\n",
           "        --pools <addrs>    Comma-separated pool addresses (2-3 pools)\n",
           "        --min-out <n>      Minimum final output (default: 0)\n",
           "        --slippage <pct>   Slippage tolerance percentage (default: 0.5)\n",
           "\nROUTE MECHANICS:\n    - At most 3 hops per route\n",
           "    vmr route execute --pools <A>,<B> --directions 0to1,0to1 --amount 1000000\n",
           "`vmr pool quote`",
       }) {
    EXPECT_NE(route.find(line), std::string::npos) << line;
  }
}

// Each command is also given the other's word, `execute` for flash and `borrow` for route, to show
// that the two tables are separate. No case reaches a handler, so no keypair or pool is needed.
TEST(FlashRouteUsage, HelpSucceedsAndUnknownWordsFail) {
  struct Case {
    CommandResult (*run)(const Context&, Args);
    std::vector<std::string_view> words;
    std::string usage;
    std::string unknown;  // the unknown-word line, empty for a help request
  };
  const std::vector<Case> cases = {
      {run_flash_command, {}, flash_usage_text(), ""},
      {run_flash_command, {"help"}, flash_usage_text(), ""},
      {run_flash_command, {"--help"}, flash_usage_text(), ""},
      {run_flash_command, {"repay", "x"}, flash_usage_text(), "Unknown flash subcommand: repay\n"},
      {run_flash_command, {"execute"}, flash_usage_text(), "Unknown flash subcommand: execute\n"},
      {run_route_command, {}, route_usage_text(), ""},
      {run_route_command, {"help"}, route_usage_text(), ""},
      {run_route_command, {"--help"}, route_usage_text(), ""},
      {run_route_command, {"borrow"}, route_usage_text(), "Unknown route subcommand: borrow\n"},
  };
  for (const auto& c : cases) {
    // The empty case has no words[0] to read, so it gets a label of its own.
    SCOPED_TRACE(c.words.empty() ? "(none)" : std::string(c.words[0]));
    // Built anew for each case and before the run, so text from an earlier case cannot leak into
    // the comparison.
    CapturedStderr err;
    const CommandResult r = c.run(command_context(), c.words);
    // Equality over the whole capture also fixes the order, the unknown-word line before the
    // usage. For help cases the first part is empty and only the usage may appear.
    EXPECT_EQ(err.text, c.unknown + c.usage);
    if (c.unknown.empty()) {
      EXPECT_TRUE(r.has_value());
    } else {
      // Stops here on an unexpected success, since error() may only be read from a failed result.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), Error::InvalidArgument);
    }
  }
}

}  // namespace
}  // namespace vmr::testing
