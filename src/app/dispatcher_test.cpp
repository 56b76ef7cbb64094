#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "core/output.hpp"
#include "support/cli_case.hpp"
#include "support/in_process_run.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/unreachable_environment.hpp"

namespace vmr::app {
namespace {

TEST(AdvisorQuestion, JoinsWholeArgumentsUpTo512Bytes) {
  struct Case {
    std::string word;
    std::vector<std::string> rest;
    std::string expected;
  };
  const std::string w600(600, 'a');
  const std::string w500(500, 'b');
  const std::string w510(510, 'c');
  const std::vector<Case> cases = {
      {"what", {"pools", "should", "I", "enter"}, "what pools should I enter"},
      {"", {}, ""},
      {w600, {"x"}, std::string(512, 'a')},
      // The 12-byte word does not fit (500 + 1 + 12 > 512) and ends the question; the 1-byte
      // word after it is dropped although it would have fitted.
      {w500, {std::string(12, 'x'), "y"}, w500},
      {w500, {std::string(10, 'x'), "y"}, w500 + " " + std::string(10, 'x')},
      {w510, {"z"}, w510 + " z"},  // exactly 512
      {w510, {"zz"}, w510},        // 513 would not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word.substr(0, 20));
    std::vector<std::string_view> rest(c.rest.begin(), c.rest.end());
    EXPECT_EQ(join_advisor_question(c.word, rest), c.expected);
  }
}

TEST(LateGlobalFlag, RefusedAfterTheCommandWordUnlessTheFamilyReadsIt) {
  struct Case {
    std::vector<std::string> rest;
    bool reads_network;  // the family reads -n/--network itself, as `mcp` does
    std::optional<size_t> at;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"list", "-n", "localhost"},
       false,
       1,
       "Error: '-n' is a global flag: put it before the command word, e.g. vmr -n localhost pool "
       "list\n"},
      {{"swap", "P", "0to1", "5", "--url", "https://u:secret@rpc.example/x"},
       false,
       4,
       "Error: '--url' is a global flag: put it before the command word, e.g. vmr --url "
       "https://***@rpc.example/x pool swap\n"},
      {{"--rpc-url"},
       false,
       0,
       "Error: '--rpc-url' is a global flag: put it before the command word, e.g. vmr --rpc-url "
       "pool\n"},
      {{"show", "--verbose", "P"},
       false,
       1,
       "Error: '--verbose' is a global flag: put it before the command word, e.g. vmr --verbose "
       "pool show\n"},
      {{"list", "-v"}, false, 1, ""},
      {{"list", "--program-id", "X"}, false, 1, ""},
      {{"list", "--network", "devnet"}, false, 1, ""},
      // The family's own reading of a flag stands; the others are still refused.
      {{"-n", "devnet"}, true, std::nullopt, ""},
      {{"-n", "devnet", "--url", "http://x"}, true, 2, ""},
      {{"list", "--keypair", "k.json", "--dry-run", "-u", "x"}, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest.front());
    std::vector<std::string_view> rest(c.rest.begin(), c.rest.end());
    const std::initializer_list<std::string_view> none = {};
    const std::initializer_list<std::string_view> network = {"-n", "--network"};
    auto at = find_late_global_flag(rest, c.reads_network ? network : none);
    EXPECT_EQ(at, c.at);
    if (!at || c.message.empty()) continue;
    std::string captured;
    set_stderr_capture(&captured);
    print_late_global_flag("pool", rest, *at);
    set_stderr_capture(nullptr);
    EXPECT_EQ(captured, c.message);
  }
}

using testing::args_trace;

testing::InProcessRun run_line(const std::vector<std::string>& line) {
  return testing::run_in_process(
      [](std::span<const std::string_view> args) { return run(args, current_settings()); }, line);
}

// A typed line whose first word no command has is refused when it reads as a slip of a command
// (a near command word before one of its subcommands, a subcommand word before an address), and
// asked of the advisor otherwise.
TEST(MistypedCommand, RefusedWithASuggestionOrAsked) {
  const testing::UnreachableEnvironment unreachable;
  const std::string address = "So11111111111111111111111111111111111111112";
  auto refused = [](std::string_view word, std::string_view meant) {
    return fmt::format("Error: unknown command '{}'. Did you mean {}?\nerror: UnknownCommand\n",
                       word, meant);
  };
  struct Case {
    std::vector<std::string> line;
    std::string refusal;  // the whole standard error; empty: the advisor is asked
  };
  const std::vector<Case> cases = {
      {{"pol", "list"}, refused("pol", "'vmr pool list'")},
      {{"walet", "list"}, refused("walet", "'vmr wallet list'")},
      {{"-n", "localhost", "pols", "list"}, refused("pols", "'vmr pool list'")},
      {{"Pool", "list"}, refused("Pool", "'vmr pool list'")},
      // Letter case is no slip, in the command word or the subcommand.
      {{"POOL", "swap", address, "0to1", "1000"}, refused("POOL", "'vmr pool swap'")},
      {{"FARM", "Stake", address, "5"}, refused("FARM", "'vmr farm stake'")},
      {{"Walet", "LIST"}, refused("Walet", "'vmr wallet list'")},
      {{"SWAP", address, "0to1", "1000"},
       refused("SWAP", "'vmr pool swap', 'vmr cl swap' or 'vmr migrate swap'")},
      {{"regsitry", "list"}, refused("regsitry", "'vmr registry list'")},
      {{"farn", "stake", address, "5"}, refused("farn", "'vmr farm stake'")},
      {{"gv", "vote"}, refused("gv", "'vmr gov vote'")},
      // Equally near: every choice.
      {{"rg", "list"}, refused("rg", "'vmr reg list' or 'vmr rh list'")},
      {{"flybran", "train", "--coin", "BTC"}, refused("flybran", "'vmr flybrain train'")},
      {{"swap", address, "0to1", "1000"},
       refused("swap", "'vmr pool swap', 'vmr cl swap' or 'vmr migrate swap'")},
      {{"quote", address, "0to1", "1000"},
       refused("quote", "'vmr pool quote' or 'vmr pump quote'")},
      // A command word in another case is never a question: its nearest subcommand, or the
      // command alone.
      {{"POOL", "LSIT"}, refused("POOL", "'vmr pool list'")},
      {{"POOL"}, refused("POOL", "'vmr pool'")},
      {{"Pool", "fees", "are", "too", "high"}, refused("Pool", "'vmr pool'")},
      {{"GOV", "vtoe"}, refused("GOV", "'vmr gov vote'")},
      {{"Balance", address}, refused("Balance", "'vmr balance'")},
      {{"THREADS", "/b/"}, refused("THREADS", "'vmr threads'")},
      {{"Help"}, refused("Help", "'vmr help'")},
      // Questions.
      {{"show", "me", "the", "top", "pools"}, ""},
      {{"what", "pools", "should", "I", "enter"}, ""},
      {{"pol"}, ""},
      {{"pol", "lists"}, ""},
      {{"pooools", "list"}, ""},
      // A short command word takes one slip only: these are words, not typos.
      {{"a", "list", "of", "pools"}, ""},
      {{"get", "list"}, ""},
      {{"swap", "SOL", "for", "USDC"}, ""},
      {{"swap", "0to1", address}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.line));
    const testing::InProcessRun r = run_line(c.line);
    EXPECT_EQ(r.out, "");
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.refusal);
      continue;
    }
    // The advisor loads the pools first; the node cannot be reached, so the answer fails.
    EXPECT_TRUE(r.err.starts_with("Loading pools from mainnet...\n")) << r.err;
    EXPECT_EQ(r.err.find("unknown command"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// An unknown subcommand of a command word, in any letter case, is refused with the nearest
// subcommand; nothing reaches the model service, though a key is at hand.
TEST(MistypedCommand, UnknownSubcommandsSuggestTheNearestAndAreNeverAsked) {
  const testing::UnreachableEnvironment unreachable;
  testing::ServiceStandIn& service = testing::ServiceStandIn::instance();
  const testing::ScopedEnv url("VELMOR_SERVICE_URL", service.url());
  const testing::ScopedEnv key("VELMOR_KEY", "velmor_sk_typo0123456789");
  struct Case {
    std::vector<std::string> line;
    std::string err_end;  // how standard error ends
  };
  const auto meant = [](std::string_view what) {
    return fmt::format("Did you mean {}?\nerror: InvalidArgument\n", what);
  };
  const std::vector<Case> cases = {
      {{"pool", "lsit"}, meant("'vmr pool list'")},
      {{"pool", "swpa"}, meant("'vmr pool swap'")},
      {{"wallet", "SHOW"}, meant("'vmr wallet show'")},
      {{"config", "Set"}, meant("'vmr config set'")},
      {{"rh", "Launches"}, meant("'vmr rh launches'")},
      {{"farm", "stkae"}, meant("'vmr farm stake'")},
      {{"strategy", "LIST"}, meant("'vmr strategy list'")},
      {{"coordinator", "tset"}, "Did you mean 'vmr coordinator test'?\nerror: UnknownCommand\n"},
      {{"POOL", "LSIT"},
       "Error: unknown command 'POOL'. Did you mean 'vmr pool list'?\nerror: UnknownCommand\n"},
      // Nothing near: the usage alone.
      {{"pool", "frobnicate"},
       "    vmr pool remove-liquidity <pool> 500000000\nerror: InvalidArgument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.line));
    const testing::InProcessRun r = run_line(c.line);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    EXPECT_EQ(r.err.find("Did you mean") == std::string::npos, c.line[1] == "frobnicate") << r.err;
  }
  EXPECT_TRUE(service.requests().empty());
}

// "--help" or "-h" anywhere after a command word prints that command's usage, succeeds and runs
// nothing: after every subcommand word, and after other words too, the text is the one the
// command word alone prints, and nothing else is written.
TEST(HelpAfterTheCommandWord, EveryCommandAndSubcommandPrintsTheUsage) {
  const testing::UnreachableEnvironment unreachable;
  // Subcommands whose usage is their own, and a line of it.
  struct OwnUsage {
    std::string command, subcommand, line;
  };
  const std::vector<OwnUsage> own_usage = {
      {"pool", "create-wizard", "\n    vmr pool create-wizard [options]\n"},
      {"pool", "wizard", "\n    vmr pool create-wizard [options]\n"},
      {"agent", "registry", "vmr agent registry — use the mirelta AEA agent registry\n"}};
  const std::vector<CommandWords> commands = command_list();
  ASSERT_GE(commands.size(), 39u);
  for (const CommandWords& command : commands) {
    for (std::string_view word_view : command.words) {
      const std::string word(word_view);
      SCOPED_TRACE(word);
      const testing::InProcessRun usage = run_line({word, "--help"});
      EXPECT_EQ(usage.status, 0) << usage.err;
      const std::string text = usage.out + usage.err;
      EXPECT_NE(text.find("vmr"), std::string::npos) << text;
      EXPECT_EQ(text.find("error:"), std::string::npos) << text;
      std::vector<std::vector<std::string>> lines = {{word, "-h"}, {word, "extra", "--help"}};
      // The subcommands once, after the command's first word.
      for (std::string_view sub : command.subcommands) {
        if (word_view != command.words.front()) break;
        lines.push_back({word, std::string(sub), "--help"});
        lines.push_back({word, std::string(sub), "x", "--dry-run", "-h"});
      }
      for (const auto& line : lines) {
        SCOPED_TRACE(args_trace(line));
        const testing::InProcessRun r = run_line(line);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto own = std::ranges::find_if(own_usage, [&](const OwnUsage& o) {
          return o.command == word && o.subcommand == line[1];
        });
        if (own != own_usage.end()) {
          EXPECT_NE(r.out + r.err, text);
          EXPECT_NE((r.out + r.err).find(own->line), std::string::npos) << r.out + r.err;
          EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
          continue;
        }
        EXPECT_EQ(r.out, usage.out);
        EXPECT_EQ(r.err, usage.err);
      }
    }
  }
}

}  // namespace
}  // namespace vmr::app
