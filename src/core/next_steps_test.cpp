/*
 * Checks the printed block byte by byte and the table behind it. Output is caught through the
 * standard-error capture, so the expected texts contain the colour escapes. One test compares
 * hand-written blocks, one rebuilds the expected block for each id from the table and compares,
 * and one covers shared rows and ids past the table.
 */
#include "core/next_steps.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/output.hpp"

namespace vmr {
namespace {

// Spelled out again here instead of shared with the implementation, so that a changed escape or
// blank there makes the tests fail.
const std::string kHead = "\n\x1b[36mNext steps:\x1b[0m\n";
const std::string kDollar = "  \x1b[2m$\x1b[0m ";

// The capture points at a local string, so it has to be removed before the function returns. It
// resets to nullptr and not to an earlier capture, so a capture set by the caller would be lost.
std::string printed(const NextSteps& steps) {
  std::string out;
  set_stderr_capture(&out);
  print_next_steps(steps);
  set_stderr_capture(nullptr);
  return out;
}

// The names stand in slot order, 0 to 7. They are string literals, so the views stored in the
// result remain valid after the return.
NextSteps with_all_args() {
  NextSteps s;
  const char* names[] = {"POOL", "FARM", "PROP", "MLARG", "BOOK", "SLOT", "MIG", "WALLET"};
  for (size_t i = 0; i < 8; ++i) s.args[i] = names[i];
  return s;
}

struct StepsCase {
  const char* name;
  NextSteps steps;
  std::string body;  // what follows the heading, before the closing "\n"
};

TEST(NextSteps, PrintsTheExactBlockForRepresentativeActions) {
  NextSteps none;
  // Row 0 has three lines; the first needs a pool and is left out, which leaves two.
  none.action = 0;
  NextSteps pool_only;
  pool_only.args[kSlotPool] = "P1";
  pool_only.action = 5;
  NextSteps wallet;
  wallet.args[kSlotWallet] = "W9";
  wallet.action = 68;
  NextSteps high_bit = pool_only;
  // 0x80 | 9 is 137, and masking with 0x7F gives 9 again. The pool argument comes from the copy of
  // pool_only.
  high_bit.action = 0x80 | 9;  // only the low seven bits select the action
  NextSteps bundle;
  bundle.action = 65;
  NextSteps all = with_all_args();
  all.action = 2;
  NextSteps missing;
  missing.action = 53;  // its only line needs the migration pool

  const StepsCase cases[] = {
      {"no arguments, action 0", none,
       kDollar + "vmr pool quote <POOL> 0to1 <AMOUNT>\n" + kDollar + "vmr tui\n"},
      {"farm line left out without a farm", pool_only,
       kDollar + "vmr pool show P1\n" + kDollar + "vmr farm list --pool P1\n" + kDollar +
           "vmr pool remove-liq P1\n"},
      {"wallet slot", wallet,
       kDollar + "vmr pool list\n" + kDollar + "vmr farm positions W9\n" + kDollar +
           "vmr wallet portfolio W9\n"},
      {"high bit ignored", high_bit,
       kDollar + "vmr pool show P1\n" + kDollar + "vmr pool stats P1\n"},
      {"fixed texts", bundle,
       kDollar + "vmr wallet bundle list\n" + kDollar +
           "vmr wallet distribute <amount> --to <labels>\n" + kDollar +
           "vmr wallet bundle consolidate <name>\n"},
      {"five lines", all,
       kDollar + "vmr pool show POOL\n" + kDollar + "vmr pool add-liq POOL\n" + kDollar +
           "vmr pool list\n" + kDollar + "vmr farm create POOL\n" + kDollar + "vmr ml init POOL\n"},
      {"heading even when every line is left out", missing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printed(c.steps), kHead + c.body + "\n");
  }
}

// Every action gives one to five lines, each a `vmr` command; a command that ends in a space
// always takes an argument and one that does not never does.
TEST(NextSteps, EveryActionPrintsWellFormedSuggestions) {
  // Has to list the same texts in the same order as with_all_args, because the expected lines are
  // built from it.
  const std::string slot_text[] = {"POOL", "FARM", "PROP", "MLARG",
                                   "BOOK", "SLOT", "MIG",  "WALLET"};
  for (uint8_t id = 0; id < kNextStepsActionCount; ++id) {
    SCOPED_TRACE(static_cast<int>(id));
    const auto lines = next_steps_for_action(id);
    ASSERT_GE(lines.size(), 1u);
    ASSERT_LE(lines.size(), 5u);
    for (const auto& step : lines) {
      SCOPED_TRACE(std::string(step.command));
      EXPECT_TRUE(step.command.starts_with("vmr "));
      // Comparing the two conditions catches both mistakes: a trailing blank with no slot, and a
      // slot whose text would stick to the command.
      EXPECT_EQ(step.command.ends_with(' '), step.arg != kNextStepNoArg);
      EXPECT_LE(step.arg, kNextStepNoArg);
    }
    // With all slots filled no line is skipped, so the output must hold exactly the lines of the
    // row.
    NextSteps all = with_all_args();
    all.action = id;
    const std::string out = printed(all);
    ASSERT_TRUE(out.starts_with(kHead));
    // One newline ends the last command line, the other closes the block.
    ASSERT_TRUE(out.ends_with("\n\n"));
    std::string expected = kHead;
    for (const auto& step : lines) {
      expected += kDollar + std::string(step.command);
      if (step.arg != kNextStepNoArg) expected += slot_text[step.arg];
      expected += "\n";
    }
    EXPECT_EQ(out, expected + "\n");
  }
}

TEST(NextSteps, SharedListsAndUnknownIdsFallBackToPoolShow) {
  const auto shared = next_steps_for_action(9);
  // These ids share their commands with row 9. The size is asserted first, so the loop cannot
  // index past the shorter list.
  for (uint8_t id : {10, 12, 35}) {
    SCOPED_TRACE(static_cast<int>(id));
    const auto other = next_steps_for_action(id);
    ASSERT_EQ(other.size(), shared.size());
    for (size_t i = 0; i < shared.size(); ++i) EXPECT_EQ(other[i].command, shared[i].command);
  }
  // 13, 17 and 36 have rows of their own with this content; 70 and 127 are the first and last ids
  // beyond the table and reach it through the fallback.
  for (uint8_t id : {13, 17, 36, 70, 127}) {
    SCOPED_TRACE(static_cast<int>(id));
    const auto lines = next_steps_for_action(id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].command, "vmr pool show ");
    EXPECT_EQ(lines[0].arg, kSlotPool);
  }
}

}  // namespace
}  // namespace vmr
