/*
 * Checks the generated usage text at the places where spacing is easily broken, then the program
 * id in its example, and last that the command prints it. The first two tests only inspect the
 * returned string; the last runs the command with standard error captured.
 */
#include "pool/subcommands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base58.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/pool.hpp"
#include "support/command_context.hpp"

namespace vmr {
namespace {

TEST(PoolUsage, FixedLines) {
  const std::string u = pool_usage_text();
  EXPECT_TRUE(
      u.starts_with("USAGE:\n    vmr pool <subcommand> [options]\n\nSUBCOMMANDS:\n"
                    "    list                   List all pools\n"
                    "        --type <type>      Filter by pool type (stable/volatile/all)\n"));
  // The newlines within a piece matter as much as the words: they fix which entries have a blank
  // line between them and which follow each other directly.
  const std::string fixed[] = {
      // Padded to 23 columns, exactly filled, and longer (two spaces).
      "\n\n    show <address>         Show detailed pool information\n\n",
      "\n    derive <mint0> <mint1> Derive pool PDA address without querying\n",
      "\n    quote <pool> <dir> <amount>  Get swap quote\n"
      "        <dir>: 0to1 or 1to0 (swap direction)\n",
      "\n    add-liquidity <pool> <amount0> <amount1> [options]  Add liquidity to pool\n",
      // "candles" follows "stats" directly, its continuation line under the descriptions.
      "\n\n    stats <pool>           Show pool analytics and trading stats\n"
      "    candles <pool>...      Colored OHLCV candlestick chart(s) (alias: chart)\n"
      "                           [--live] [--daily] [--ma N] [--interval N]  board+SMA overlay\n"
      "\n    update-fee ",
      "\n    pause <pool> [on|off] [options]  Pause/unpause pool (admin only)\n",
      // The other sections run without blank lines between their entries ...
      "\n\nADMIN - AMP RAMPING (timelocked):\n"
      "    commit-amp <pool>      Commit to amp change (starts 1hr timelock)\n"
      "    ramp-amp <pool> <target> <duration>  Start amp ramping\n",
      "    --max-swaps <n>    Max swaps per epoch (0 = unlimited)\n"
      "    set-oracle <pool> <oracle> [options]  Configure oracle validation\n"
      "        --max-staleness <s>  Max staleness in seconds (default: 300)\n",
      // ... except the N-token section.
      "        --dry-run          Simulate without sending\n\n"
      "    swap-n <pool> <from_idx> <to_idx> <amount> [options]  Swap in N-token pool\n",
      "\n\nSINGLE-SIDED LIQUIDITY:\n",
      "        --dry-run          Simulate without sending\n\nEXAMPLES:\n"
      "    vmr pool list --type stable --limit 10\n",
  };
  for (const std::string& f : fixed) EXPECT_NE(u.find(f), std::string::npos) << f;
  EXPECT_TRUE(u.ends_with("    vmr pool remove-liquidity <pool> 500000000\n"));
  // Three newlines in a row would be two blank lines, as when one entry ends with a blank line too
  // many.
  EXPECT_EQ(u.find("\n\n\n"), std::string::npos);
}

TEST(PoolUsage, ExampleShowsTheBuiltInProgramId) {
  const std::string u = pool_usage_text();
  const std::string line = "\n    vmr pool show " + to_base58(default_program_id()) + "\n";
  EXPECT_NE(u.find(line), std::string::npos);
  // The check above takes the id from the same function as the text, so it would accept any id;
  // this one ties it to a fixed constant.
  EXPECT_EQ(to_base58(default_program_id()), kDefaultProgramIdText);
}

TEST(PoolUsage, PrintsTheTextToStandardError) {
  std::string captured;
  // The capture points at the local string, so it has to be cleared before the test returns, or
  // later output would be written to a destroyed object.
  set_stderr_capture(&captured);
  // No words at all counts as success, not as a missing argument. EXPECT rather than ASSERT lets a
  // failure still reach the reset below.
  EXPECT_TRUE(run_pool_command(testing::command_context(), {}).has_value());
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured, pool_usage_text());
}

}  // namespace
}  // namespace vmr
