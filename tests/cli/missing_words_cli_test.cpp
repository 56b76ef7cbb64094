// Every subcommand of every family run without the words it needs: the usage or refusal it prints
// ends with an error status, never with success, so that a script that left out a word stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// A family word and the subcommand words that each need more words after them.
struct Family {
  std::string word;
  std::vector<std::string> subcommands;
};

const std::vector<Family> kFamilies = {
    {"pool",
     {"show",
      "find",
      "derive",
      "create-wizard",
      "quote",
      "swap",
      "add-liquidity",
      "remove-liquidity",
      "stats",
      "candles",
      "update-fee",
      "withdraw-fee",
      "pause",
      "twap",
      "create",
      "commit-amp",
      "ramp-amp",
      "stop-ramp",
      "init-auth",
      "complete-auth",
      "cancel-auth",
      "set-circuit-breaker",
      "reset-circuit-breaker",
      "set-rate-limit",
      "set-oracle",
      "flash-loan",
      "multihop",
      "migration",
      "create-n",
      "swap-n",
      "add-liquidity-n",
      "remove-liquidity-n",
      "add-liquidity-single"}},
    {"farm",
     {"create", "show", "stake", "unstake", "claim", "positions", "lock", "claim-unlocked", "fund",
      "daemon"}},
    {"vpool",
     {"show", "create", "buy", "sell", "graduate", "claim", "flush", "claim-creator", "finit",
      "farm-commit", "farm-reveal", "init-global", "expand", "withdraw-fee", "init-pcfg",
      "upd-pcfg", "vestake", "veunstake"}},
    {"market", {"create", "resolve", "create-option", "resolve-option"}},
    {"lottery", {"show", "create", "enter", "draw", "claim", "derive"}},
    {"cl", {"init", "mint", "burn", "collect", "swap"}},
    {"gov", {"propose", "vote", "execute", "cancel"}},
    {"ml", {"init", "config", "train", "apply", "log"}},
    {"orderbook", {"init", "place", "cancel", "fill", "show"}},
    {"registry", {"init", "register", "unregister", "list", "transfer-auth"}},
    {"aifee", {"init", "update", "config"}},
    {"migrate",
     {"create", "show", "deposit", "swap", "claim", "pause", "unpause", "close", "auth-transfer",
      "auth-complete", "auth-cancel", "ref-init", "ref-claim", "ref-show", "ext-create", "seed-lp",
      "ext-status"}},
    {"wallet",
     {"show", "balances", "lp-positions", "portfolio", "derive-ata", "create", "import-file",
      "import-mnemonic", "switch", "delete", "rename", "send", "send-all", "staking", "claim",
      "activity", "distribute"}},
    {"flash", {"borrow"}},
    {"route", {"execute"}},
    {"strategy",
     {"sim", "exec", "run", "disasm", "scan", "register", "sweep", "backtest", "arb-check"}},
    {"rh", {"send", "info", "create", "buy", "sell"}},
    {"chan", {"post", "reply"}},
};

TEST(MissingWords, NoSubcommandSucceedsWithoutTheWordsItNeeds) {
  const std::string pool = "So11111111111111111111111111111111111111112";
  std::vector<std::vector<std::string>> commands;
  for (const auto& f : kFamilies) {
    for (const auto& sub : f.subcommands) commands.push_back({f.word, sub});
  }
  // Some of the words given, the rest left out.
  commands.push_back({"pool", "quote", pool, "0to1"});
  commands.push_back({"pool", "update-fee", pool});
  commands.push_back({"pool", "ramp-amp", pool, "5"});
  commands.push_back({"pool", "set-oracle", pool});
  commands.push_back({"pool", "create", pool});
  commands.push_back({"wallet", "switch", "nosuch"});

  // Nothing may be reached: every endpoint is a closed port, and no keypair is configured.
  const std::map<std::string, std::string> env = {
      {"VELMOR_SERVICE_URL", "http://127.0.0.1:1"},
      {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/r"},
      {"VELMOR_RH_RPC_URL", "http://127.0.0.1:1"},
      {"VELMOR_RH_LAUNCHES_URL", "http://127.0.0.1:1"},
      {"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1"},
  };
  // In this process, one line after another: the rows test the refusals, not the process.
  for (const auto& command : commands) {
    std::vector<std::string> args = {"--rpc-url", "http://127.0.0.1:1"};
    args.insert(args.end(), command.begin(), command.end());
    SCOPED_TRACE(args_trace(command));
    const VmrRun r = run_vmr_in_process(args, env, "");
    // `strategy scan` needs no word: it goes on to the closed node, a network failure.
    const bool reaches_network = command == std::vector<std::string>{"strategy", "scan"};
    EXPECT_EQ(r.exit_code, reaches_network ? 2 : 1) << r.err;
    EXPECT_TRUE(r.err.find("\nerror: ") != std::string::npos || r.err.starts_with("error: "))
        << r.err;
  }
}

}  // namespace
}  // namespace vmr::testing
