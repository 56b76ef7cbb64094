/*
 * Runs the strategy family's entry in-process and checks its result together with everything it
 * writes to standard error. The tests cover the help and list words, unknown words with their
 * suggestions, the hand-over to handlers, and the layout of the generated help text. Most go
 * through the strategy helper, which pairs the result with the captured output.
 */
#include "trading/strategy/subcommands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/trading.hpp"

namespace vmr {
namespace {

struct Outcome {
  CommandResult result;
  std::string err;
};

Outcome strategy(std::vector<std::string_view> words) {
  // The capture has to be in place before the command runs, and its text is copied into the
  // Outcome before it goes out of scope.
  testing::CapturedStderr err;
  CommandResult result = run_strategy_command(testing::command_context(), words);
  return {result, err.text};
}

// Captures the real preset list, so the expected text follows the presets when they change.
std::string preset_list() {
  testing::CapturedStderr err;
  print_preset_list();
  return err.text;
}

TEST(StrategyCommand, HelpListAndUnknownWords) {
  const std::string& help = strategy_help_text();
  // No words, a help word, and a help word with an extra word after it must all succeed with the
  // same text.
  for (auto words : {std::vector<std::string_view>{}, {"help"}, {"--help", "x"}}) {
    SCOPED_TRACE(words.empty() ? "(none)" : words[0]);
    const Outcome run = strategy(words);
    EXPECT_TRUE(run.result.has_value());
    EXPECT_EQ(run.err, help);
  }
  for (std::string_view word : {"list", "presets"}) {
    const Outcome run = strategy({word, "ignored"});
    EXPECT_TRUE(run.result.has_value());
    EXPECT_EQ(run.err, preset_list());
  }
  // A slip of a subcommand's word is named after the help.
  const std::pair<std::string_view, std::string_view> unknown[] = {
      {"Sim", "Did you mean 'vmr strategy sim'?\n"},
      {"agents", "Did you mean 'vmr strategy agent'?\n"},
      {"-h", ""},
      {"", ""}};
  // An empty word is not the same as no words: it is looked up, not found and refused, with
  // nothing after the colon.
  for (const auto& [word, meant] : unknown) {
    SCOPED_TRACE(word);
    const Outcome run = strategy({word});
    EXPECT_EQ(run.result, fail(Error::InvalidArgument));
    EXPECT_EQ(run.err, "Unknown strategy subcommand: " + std::string(word) + "\n\n" + help +
                           std::string(meant));
  }
}

TEST(StrategyCommand, AgentRuns) {
  const Outcome run = strategy({"agent", "help"});
  EXPECT_TRUE(run.result.has_value());
  EXPECT_TRUE(run.err.starts_with("Strategy Agent — deterministic command parser\n")) << run.err;
}

// Each word of a built subcommand reaches its handler: the first check of each answers.
TEST(StrategyCommand, BuiltWordsReachTheirHandlers) {
  const std::pair<std::string_view, std::string_view> words[] = {
      {"sim", "Error: --preset <name> required. Use 'vmr strategy list' to see presets.\n"},
      {"simulate", "Error: --preset <name> required. Use 'vmr strategy list' to see presets.\n"},
      {"exec", "Error: --preset <name> required.\n"},
      {"execute", "Error: --preset <name> required.\n"},
      {"disasm", "Usage: vmr strategy disasm <preset|hex>\n"},
      {"disassemble", "Usage: vmr strategy disasm <preset|hex>\n"},
      {"register", "Error: --preset <name> required.\n"},
      {"reg", "Error: --preset <name> required.\n"},
      {"sweep", "Error: --preset <name> required.\n"},
      {"backtest", "Error: --pool <addr> required for backtest.\n"},
      {"arb-check", "Usage: vmr strategy arb-check --pool <addr> [--amount <n>]\n"},
      {"arbcheck", "Usage: vmr strategy arb-check --pool <addr> [--amount <n>]\n"},
  };
  // Each word runs without options, so the handler stops at its first missing one. The whole
  // output is compared, so anything printed before that line fails the test.
  for (const auto& [word, line] : words) {
    SCOPED_TRACE(word);
    const Outcome run = strategy({word});
    EXPECT_EQ(run.result, fail(Error::InvalidArgument));
    EXPECT_EQ(run.err, line);
  }
}

// The help text lists every subcommand but the agent, which has a help text of its own.
TEST(StrategyCommand, HelpTextFollowsTheRows) {
  const std::string& help = strategy_help_text();
  // Counts bytes, not characters: the long dash takes three in UTF-8. Any edit to a row's usage
  // text that changes its length has to change this number.
  EXPECT_EQ(help.size(), 4421u);
  EXPECT_TRUE(
      help.starts_with("USAGE:\n    vmr strategy <subcommand> [options]\n\n"
                       "DESCRIPTION:\n    Strategy VM tools — build, simulate, and debug "
                       "bytecode strategies.\n\nSUBCOMMANDS:\n    help                   "
                       "This text\n\n    sim (simulate)         Run strategy"))
      << help;
  // The agent's row stands between list and scan in the table, so this also shows that a row
  // without usage text leaves no empty line behind.
  EXPECT_NE(help.find("\n    disasm (disassemble)   Decode bytecode to human-readable ops\n"
                      "        <preset|hex>       Preset name or raw hex bytecode\n\n"
                      "    list (presets)         List available strategy presets\n\n"
                      "    scan                   Scan all pools"),
            std::string::npos);
  EXPECT_NE(help.find("        --amount <n>       Quote amount\n\nEXAMPLES:\n"), std::string::npos);
  // The line break and four spaces tie the search to the entry column, as the word "agent" does
  // occur in the description of run.
  EXPECT_EQ(help.find("\n    agent"), std::string::npos);
}

}  // namespace
}  // namespace vmr
