/*
 * Turns an action id into a block of suggested commands on standard error. A constant table holds
 * one row per id; next_steps_for_action finds the row and hands out a view of it, and
 * print_next_steps walks that view, joining a command with the text in the slot its line names.
 * next_steps_with builds the request for the common case of one known argument. The table is fixed
 * at compile time, so views of it stay valid for the whole run, while argument texts are views
 * into the caller's storage and must live until the block is printed.
 */
#include "core/next_steps.hpp"

#include <string>

#include "core/output.hpp"

namespace vmr {
namespace {

// Marks a command that is complete as it stands. It equals the number of slots, so it can never be
// a valid index into the arguments.
constexpr uint8_t N = kNextStepNoArg;

// A row of fixed size, which lets the whole table be constexpr. `count` must match the lines
// filled in: the rest are value-initialised to an empty command with slot 0, so a count that is
// too high would print a prompt followed by the pool argument alone.
struct ActionRow {
  uint8_t count;
  // Five is the capacity of a row; a longer list needs a larger array here and a new upper bound
  // in the test.
  std::array<NextStep, 5> lines;
};

// Lines shared by several actions.
constexpr ActionRow kPoolShow = {1, {{{"vmr pool show ", 0}}}};
// Rows 9, 10, 12 and 35 are copies of this one, so an edit here changes all four.
constexpr ActionRow kPoolShowStats = {2, {{{"vmr pool show ", 0}, {"vmr pool stats ", 0}}}};

// Indexed by action id.
constexpr std::array<ActionRow, kNextStepsActionCount> kActions = {{
    /* 0 */ {3,
             {{{"vmr pool show ", 0}, {"vmr pool quote <POOL> 0to1 <AMOUNT>", N}, {"vmr tui", N}}}},
    /* 1 */
    {4,
     {{{"vmr pool quote ", 0},
       {"vmr pool stats ", 0},
       {"vmr pool swap ", 0},
       {"vmr farm list --pool ", 0}}}},
    /* 2 */
    {5,
     {{{"vmr pool show ", 0},
       {"vmr pool add-liq ", 0},
       {"vmr pool list", N},
       {"vmr farm create ", 0},
       {"vmr ml init ", 0}}}},
    /* 3 */ {3, {{{"vmr pool show ", 0}, {"vmr pool stats ", 0}, {"vmr balance ", 7}}}},
    /* 4 */ {3, {{{"vmr pool swap ", 0}, {"vmr pool show ", 0}, {"vmr pool stats ", 0}}}},
    /* 5 */
    {4,
     {{{"vmr pool show ", 0},
       {"vmr farm stake ", 1},
       {"vmr farm list --pool ", 0},
       {"vmr pool remove-liq ", 0}}}},
    /* 6 */ {3, {{{"vmr pool show ", 0}, {"vmr balance ", 7}, {"vmr pool add-liq ", 0}}}},
    /* 7 */ {3, {{{"vmr pool show ", 0}, {"vmr pool twap ", 0}, {"vmr pool quote ", 0}}}},
    /* 8 */ {2, {{{"vmr pool show ", 0}, {"vmr pool pause off ", 0}}}},
    /* 9 */ kPoolShowStats,
    /* 10 */ kPoolShowStats,
    /* 11 */ {2, {{{"vmr pool show ", 0}, {"vmr balance ", 7}}}},
    /* 12 */ kPoolShowStats,
    /* 13 */ kPoolShow,
    /* 14 */ kPoolShow,
    /* 15 */ kPoolShow,
    /* 16 */ kPoolShow,
    /* 17 */ kPoolShow,
    /* 18 */ {2, {{{"vmr farm show ", 1}, {"vmr farm stake ", 1}}}},
    /* 19 */ {3, {{{"vmr farm show ", 1}, {"vmr farm stake ", 1}, {"vmr pool show ", 0}}}},
    /* 20 */ {3, {{{"vmr farm stake ", 1}, {"vmr farm positions ", 7}, {"vmr pool show ", 0}}}},
    /* 21 */
    {4,
     {{{"vmr farm claim ", 1},
       {"vmr farm show ", 1},
       {"vmr farm positions ", 7},
       {"vmr farm unstake ", 1}}}},
    /* 22 */ {3, {{{"vmr farm claim ", 1}, {"vmr balance ", 7}, {"vmr farm stake ", 1}}}},
    /* 23 */ {3, {{{"vmr farm stake ", 1}, {"vmr farm positions ", 7}, {"vmr balance ", 7}}}},
    /* 24 */ {2, {{{"vmr farm claim ", 1}, {"vmr balance ", 7}}}},
    /* 25 */ {2, {{{"vmr vpool show ", 5}, {"vmr vpool stats", N}}}},
    /* 26 */ {3, {{{"vmr vpool buy ", 5}, {"vmr vpool sell ", 5}, {"vmr vpool list", N}}}},
    /* 27 */ {3, {{{"vmr vpool show ", 5}, {"vmr vpool buy ", 5}, {"vmr vpool list", N}}}},
    /* 28 */ {3, {{{"vmr vpool show ", 5}, {"vmr vpool sell ", 5}, {"vmr vpool list", N}}}},
    /* 29 */ {3, {{{"vmr vpool show ", 5}, {"vmr vpool buy ", 5}, {"vmr vpool claim ", 5}}}},
    /* 30 */ {3, {{{"vmr pool show ", 0}, {"vmr farm create ", 0}, {"vmr vpool claim ", 5}}}},
    /* 31 */ {2, {{{"vmr vpool show ", 5}, {"vmr balance ", 7}}}},
    /* 32 */ {2, {{{"vmr vpool list", N}, {"vmr vpool create", N}}}},
    /* 33 */ {3, {{{"vmr gov vote ", 2}, {"vmr pool show ", 0}, {"vmr gov cancel ", 2}}}},
    /* 34 */ {2, {{{"vmr gov execute ", 2}, {"vmr pool show ", 0}}}},
    /* 35 */ kPoolShowStats,
    /* 36 */ kPoolShow,
    /* 37 */ {2, {{{"vmr cl mint ", 0}, {"vmr pool show ", 0}}}},
    /* 38 */ {3, {{{"vmr cl swap ", 0}, {"vmr cl collect ", 0}, {"vmr cl burn ", 0}}}},
    /* 39 */ {2, {{{"vmr cl collect ", 0}, {"vmr balance ", 7}}}},
    /* 40 */ {2, {{{"vmr cl mint ", 0}, {"vmr balance ", 7}}}},
    /* 41 */ {3, {{{"vmr cl collect ", 0}, {"vmr pool show ", 0}, {"vmr balance ", 7}}}},
    /* 42 */ {2, {{{"vmr orderbook place ", 4}, {"vmr orderbook show ", 4}}}},
    /* 43 */ {2, {{{"vmr orderbook show ", 4}, {"vmr orderbook cancel ", 4}}}},
    /* 44 */ {2, {{{"vmr orderbook show ", 4}, {"vmr balance ", 7}}}},
    /* 45 */ {2, {{{"vmr orderbook show ", 4}, {"vmr balance ", 7}}}},
    /* 46 */ {2, {{{"vmr orderbook place ", 4}, {"vmr pool show ", 0}}}},
    /* 47 */ {2, {{{"vmr ml config ", 3}, {"vmr pool show ", 0}}}},
    /* 48 */ {2, {{{"vmr ml train ", 3}, {"vmr ml log ", 3}}}},
    /* 49 */ {3, {{{"vmr ml log ", 3}, {"vmr ml apply ", 3}, {"vmr pool show ", 0}}}},
    /* 50 */ {2, {{{"vmr ml log ", 3}, {"vmr pool show ", 0}}}},
    /* 51 */ {2, {{{"vmr ml train ", 3}, {"vmr pool show ", 0}}}},
    /* 52 */ {2, {{{"vmr migrate swap ", 6}, {"vmr migrate claim ", 6}}}},
    /* 53 */ {1, {{{"vmr migrate show ", 6}}}},
    /* 54 */ {3, {{{"vmr migrate show ", 6}, {"vmr migrate claim ", 6}, {"vmr balance ", 7}}}},
    /* 55 */ {2, {{{"vmr migrate show ", 6}, {"vmr balance ", 7}}}},
    /* 56 */ {1, {{{"vmr migrate show ", 6}}}},
    /* 57 */
    {3,
     {{{"vmr wallet send <address> <amount>", N}, {"vmr wallet list", N}, {"vmr pool list", N}}}},
    /* 58 */
    {3, {{{"vmr wallet list", N}, {"vmr wallet send <address> <amount>", N}, {"vmr balance ", 7}}}},
    /* 59 */
    {3, {{{"vmr wallet activity", N}, {"vmr balance ", 7}, {"vmr wallet portfolio --all", N}}}},
    /* 60 */
    {3,
     {{{"vmr wallet switch <label>", N},
       {"vmr wallet send <address> <amount>", N},
       {"vmr wallet portfolio --all", N}}}},
    /* 61 */ {3, {{{"vmr wallet show", N}, {"vmr balance ", 7}, {"vmr wallet staking", N}}}},
    /* 62 */
    {3,
     {{{"vmr wallet claim <farm-address>", N},
       {"vmr farm list", N},
       {"vmr wallet portfolio --all", N}}}},
    /* 63 */ {2, {{{"vmr wallet portfolio --all", N}, {"vmr wallet staking", N}}}},
    /* 64 */
    {3,
     {{{"vmr wallet send <address> <amount>", N},
       {"vmr wallet distribute <amount>", N},
       {"vmr pool list", N}}}},
    /* 65 */
    {3,
     {{{"vmr wallet bundle list", N},
       {"vmr wallet distribute <amount> --to <labels>", N},
       {"vmr wallet bundle consolidate <name>", N}}}},
    /* 66 */
    {3, {{{"vmr wallet bundle list", N}, {"vmr balance ", 7}, {"vmr wallet portfolio --all", N}}}},
    /* 67 */
    {3,
     {{{"vmr wallet portfolio --all", N},
       {"vmr wallet activity", N},
       {"vmr wallet bundle list", N}}}},
    /* 68 */
    {3, {{{"vmr pool list", N}, {"vmr farm positions ", 7}, {"vmr wallet portfolio ", 7}}}},
    /* 69 */ {2, {{{"vmr pool list", N}, {"vmr balance ", 7}}}},
}};

// The escapes are written unconditionally; stderr_write takes them out when standard error does
// not show colour, while captured text keeps them.
constexpr std::string_view kHeading = "\n\x1b[36mNext steps:\x1b[0m\n";
// The dim style is reset before the trailing blank, so the command itself appears in the
// terminal's normal style.
constexpr std::string_view kLinePrefix = "  \x1b[2m$\x1b[0m ";

}  // namespace

// `slot` indexes the array without a check, so it has to be one of the eight enumerators. Only the
// view `arg` is stored, not its characters; the other seven slots stay nullopt, and lines that
// need them will be left out.
NextSteps next_steps_with(uint8_t action, NextStepsSlot slot, std::string_view arg) {
  NextSteps steps;
  steps.args[slot] = arg;
  steps.action = action;
  return steps;
}

std::span<const NextStep> next_steps_for_action(uint8_t action) {
  // Drops the high bit, so 0x89 (137) selects row 9 just as 9 does. The result is 0 to 127, which
  // still reaches past the 70 rows.
  const uint8_t id = action & 0x7F;
  // Both branches name static objects, so the reference, and the span made from it, outlives this
  // call. A fallback built as a local row would leave the caller with a dangling span.
  const ActionRow& row = id < kActions.size() ? kActions[id] : kPoolShow;
  // Cuts the view to the filled lines; the unused tail of the array never reaches a caller.
  return std::span<const NextStep>(row.lines.data(), row.count);
}

// The heading, the lines and the closing newline are separate messages, so output of another
// thread can land between them. A caller that needs the block in one piece can hold a StderrLock
// around the call, since that lock is recursive.
void print_next_steps(const NextSteps& steps) {
  stderr_write(kHeading);
  for (const NextStep& step : next_steps_for_action(steps.action)) {
    // The line is put together first and written once, which keeps prompt, command and argument in
    // a single message.
    std::string line(kLinePrefix);
    line += step.command;
    // Also the bounds check for the index below: only 0 to 7 get through.
    if (step.arg < kNextStepNoArg) {
      const auto& arg = steps.args[step.arg];
      // A command without its argument would be of no use, so the whole line is dropped. With
      // action 5 and only the pool set, three of the four lines appear and the farm stake line is
      // missing. A slot that holds an empty string counts as present.
      if (!arg) continue;
      line += *arg;
    }
    line += "\n";
    stderr_write(line);
  }
  // Written even if every line was skipped: action 53 without a migration argument prints the
  // heading and then this newline.
  stderr_write("\n");
}

}  // namespace vmr
