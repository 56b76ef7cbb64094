// The usage text of `vmr lottery`, assembled from its subcommand table: its fixed lines where the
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
std::pair<std::string, CommandResult> run_lottery(const std::vector<std::string_view>& words) {
  // Has to be in place before the command runs, and the text is copied into the returned pair
  // before the capture ends.
  testing::CapturedStderr captured;
  CommandResult result = run_lottery_command(testing::command_context(), words);
  return {captured.text, result};
}

TEST(LotteryUsage, FixedLines) {
  // With no words the command prints its usage, which makes this call the reference text for the
  // other tests too.
  const std::string u = run_lottery({}).first;
  EXPECT_TRUE(
      u.starts_with("Lottery Commands - LP token lottery system\n\nUSAGE:\n"
                    "    vmr lottery <subcommand> [options]\n\nSUBCOMMANDS:\n"
                    "    help                      This text\n"
                    "    list                      List active lotteries\n"))
      << u;
  // Each piece starts with a newline, so it matches whole lines. The first holds the create row,
  // whose syntax runs past the 26-column pad; the second spans the seam between the last row and
  // the tail.
  const std::string fixed[] = {
      "\n    create <pool> <price> <duration>  Create lottery for pool\n"
      "    enter <lottery> <tickets> Enter lottery with tickets\n",
      "\n    claim <lottery>           Claim lottery prize (winner only)\n"
      "    derive <pool>             (lotteries are not PDAs; use list)\n"
      "\nEXAMPLES:\n    vmr lottery list\n",
  };
  for (const std::string& f : fixed) EXPECT_NE(u.find(f), std::string::npos) << f;
  EXPECT_TRUE(u.ends_with("    vmr lottery claim <lottery>\n    vmr lottery derive <pool>\n")) << u;
  // Three newlines in a row would be two blank lines, the sign of a seam where both neighbours
  // bring their own.
  EXPECT_EQ(u.find("\n\n\n"), std::string::npos);
}

TEST(LotteryUsage, HelpWordsPrintItAndSucceed) {
  const std::string usage = run_lottery({}).first;
  // "--help" is not among the words of the table's help row, yet it must give the same text.
  for (std::string_view word : {"help", "--help", "-h"}) {
    SCOPED_TRACE(word);
    auto [text, result] = run_lottery({word});
    EXPECT_EQ(text, usage);
    EXPECT_TRUE(result.has_value());
  }
}

TEST(LotteryUsage, UnknownWordPrintsItBeforeTheUsageAndFails) {
  const std::string usage = run_lottery({}).first;
  auto [text, result] = run_lottery({"nope"});
  EXPECT_EQ(text, "Unknown lottery subcommand: nope\n" + usage);
  // Stops the test here on success, when there would be no error to read below.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::InvalidArgument);
}

}  // namespace
}  // namespace vmr
