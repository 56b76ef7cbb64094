// The usage text of `vmr ml`, assembled from its subcommand table: its fixed lines where the
// head, the rows and the tail meet.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/protocol.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"

namespace vmr {
namespace {

// What the command prints for `words` after the family word, and its result.
std::pair<std::string, CommandResult> run_ml(const std::vector<std::string_view>& words) {
  // Has to exist before the command runs, or the output would miss the capture.
  testing::CapturedStderr captured;
  CommandResult result = run_ml_command(testing::command_context(), words);
  // The text is copied into the pair while the capture is still alive.
  return {captured.text, result};
}

// Most of the pieces below span a join, ending one entry and starting the next, so a lost or
// doubled line break between two rows makes the search fail.
TEST(MlUsage, FixedLines) {
  const std::string u = run_ml({}).first;
  // Anchored at the start, so anything printed ahead of the usage fails too.
  EXPECT_TRUE(u.starts_with("USAGE:\n    vmr ml <subcommand> [options]\n\nDESCRIPTION:\n")) << u;
  const std::string fixed[] = {
      "fee/amp settings.\n\nSUBCOMMANDS:\n"
      "    init <pool>            Initialize ML brain for a pool\n",
      "        --amp-step <n>     Amp adjustment step (default: 50)\n"
      "        --keypair <path>   Path to keypair file\n\n"
      "    config <brain> <pool>   Configure ML brain\n",
      "(default: 100 stable, 350 volatile)\n        --keypair <path>   Path to keypair file\n\n"
      "    train <brain>          Trigger batch Q-learning training\n",
      "training\n        --keypair <path>   Path to keypair file\n\n"
      "    apply <brain> <action> Manually apply ML action\n",
      "lot+, lot-\n        --keypair <path>   Path to keypair file\n\n"
      "    log <brain>            Log current ML state for debugging\n\nEXAMPLES:\n",
      "    8: lot-   - Decrease lottery ticket price\n\nNOTES:\n",
  };
  // Streaming the piece shows which one was missing.
  for (const std::string& f : fixed) EXPECT_NE(u.find(f), std::string::npos) << f;
  EXPECT_TRUE(
      u.ends_with("    - Volatile pools optimize for LP returns + TVL growth + fee efficiency\n"))
      << u;
  // Three line breaks in a row would be two empty lines, as when a row ends with an empty line and
  // its neighbour opens with another.
  EXPECT_EQ(u.find("\n\n\n"), std::string::npos);
}

TEST(MlUsage, HelpWordsPrintItAndSucceed) {
  // The output without words serves as the reference, so this test does not depend on the wording.
  const std::string usage = run_ml({}).first;
  for (std::string_view word : {"help", "--help"}) {
    SCOPED_TRACE(word);
    auto [text, result] = run_ml({word});
    EXPECT_EQ(text, usage);
    EXPECT_TRUE(result.has_value());
  }
}

TEST(MlUsage, UnknownWordPrintsItBeforeTheUsageAndFails) {
  const std::string usage = run_ml({}).first;
  auto [text, result] = run_ml({"nope"});
  // Comparing the whole text also fixes the order, with the refusal first and the usage after it.
  EXPECT_EQ(text, "Unknown ml subcommand: nope\n" + usage);
  // ASSERT stops the test here, as a successful result has no error to read below.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::InvalidArgument);
}

}  // namespace
}  // namespace vmr
