// Whole command lines against closed endpoints and one stand-in: which failure every command that
// reaches a network ends with, and which endpoint every command that reads a network asks.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli.hpp"
#include "app/dispatcher.hpp"
#include "core/config.hpp"
#include "core/context.hpp"
#include "core/global_flags.hpp"
#include "core/settings.hpp"
#include "social/telegram/bot.hpp"
#include "support/captured_stderr.hpp"
#include "support/cli_case.hpp"
#include "support/in_process_run.hpp"
#include "support/keypair_files.hpp"
#include "support/piped_stdin.hpp"
#include "support/service_stand_in.hpp"
#include "support/unreachable_environment.hpp"
#include "support/vmr_process.hpp"

namespace vmr::app {
namespace {

constexpr std::string_view kSomeAddress = "So11111111111111111111111111111111111111112";

// A sending command's lines name a key pair, so that they get as far as the network.
std::vector<std::string> with_keypair(const std::string& keypair, std::vector<std::string> line) {
  line.insert(line.begin(), {"-k", keypair});
  return line;
}

// The command word of a table's line: the first word after the global flags.
std::string command_word_of(const std::vector<std::string>& line) {
  size_t i = 0;
  while (i < line.size() && line[i].starts_with('-')) i += 2;
  return i < line.size() ? line[i] : std::string();
}

// Every command of the dispatcher's list is a line of `lines`, or one of `others`.
void expect_every_command_word(const std::vector<std::vector<std::string>>& lines,
                               const std::vector<std::string_view>& others) {
  for (const CommandWords& command : command_list()) {
    const std::string_view word = command.words.front();
    SCOPED_TRACE(word);
    const bool listed = std::ranges::any_of(lines, [&](const std::vector<std::string>& line) {
      return std::ranges::find(command.words, command_word_of(line)) != command.words.end();
    });
    EXPECT_TRUE(listed || std::ranges::find(others, word) != others.end());
  }
}

// Every command word that reaches a network, run with every endpoint closed: each fails with a
// network failure (exit 2) named on its last line. Commands that reach no network (config,
// install, b58decode, web, wallets, audit, the local simulations of coordinator, memory and
// marketplace) and the long-running servers and screens (servebin, tui, telegram, mcp, sitetest's
// browser) are not lines of this table.
TEST(NetworkFailures, EveryCommandThatReachesANetworkExitsTwo) {
  const testing::UnreachableEnvironment unreachable;
  const std::string a(kSomeAddress);
  const std::string kp = testing::write_keypair_file(testing::make_temp_dir(), 7).path;
  struct Case {
    std::vector<std::string> line;
    std::vector<std::pair<Setting, std::string>> set = {};  // on top of the closed endpoints
  };
  const std::vector<Case> cases = {
      {{"pool", "list"}},
      {{"farm", "list"}},
      {{"vpool", "list"}},
      {with_keypair(kp, {"market", "resolve", "0", "1"})},
      {{"lottery", "list"}},
      {with_keypair(kp, {"cl", "swap", a, "--amount", "100", "--direction", "0to1"})},
      {with_keypair(kp, {"gov", "execute", a})},
      {{"ml", "log", a}},
      {{"orderbook", "list"}},
      {{"registry", "list", "--registry", a}},
      {{"balance", a}},
      {{"account", a}},
      {{"pump", "quote", a, "0.1"}},
      {{"pump", "hunt", "0.05", "--duration", "1"}},
      {{"rh", "launches"}},
      {{"wallet", "balances", a}},
      {with_keypair(kp, {"flash", "borrow", a, "--amount0", "100"})},
      {with_keypair(kp, {"route", "execute", "--pools", a + "," + a, "--directions", "0to1,0to1",
                         "--amount", "100"})},
      {with_keypair(kp, {"aifee", "init", a, a})},
      {{"migrate", "list"}},
      {{"names", "lookup", "alice"}},
      {{"chan", "read", "/defi/"}},
      {{"threads"}},
      {{"ops"}, {{Setting::ApiKey, "velmor_sk_unreachable"}}},
      {{"ops", "--registry"}},
      {{"strategy", "arb-check", "--pool", a}},
      {{"strategy", "scan"}},
      {{"flybrain", "decide", "--coin", "BTC"}},
      {{"flybrain", "train", "--coin", "BTC"}},
      {{"agent", "registry", "list"}},
      // A word no command has: the advisor's question, which needs the pools first.
      {{"what", "pools", "should", "I", "enter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::args_trace(c.line));
    Settings settings = testing::unreachable_settings();
    for (const auto& [setting, value] : c.set) settings.set(setting, value);
    const testing::PipedStdin no_input("");
    const testing::InProcessRun r = testing::run_in_process(
        [&](std::span<const std::string_view> args) { return run(args, settings); }, c.line);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string err = "\n" + r.err;
    const size_t last = err.rfind("\nerror: ");
    ASSERT_NE(last, std::string::npos) << r.err;
    ASSERT_TRUE(err.ends_with("\n")) << r.err;
    const std::string name = err.substr(last + 8, err.size() - last - 9);
    bool known = false;
    for (size_t e = 0; e <= static_cast<size_t>(Error::ZeroReserves); ++e) {
      if (error_name(static_cast<Error>(e)) != name) continue;
      known = true;
      EXPECT_TRUE(is_network_error(static_cast<Error>(e))) << name;
    }
    EXPECT_TRUE(known) << name;
  }
  std::vector<std::vector<std::string>> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  expect_every_command_word(
      lines, {"config", "install", "b58decode", "web", "wallets", "audit", "coordinator", "memory",
              "marketplace", "servebin", "tui", "telegram", "mcp", "sitetest"});
}

// The network and RPC URL of every command that reads a network come from the one Context the
// global flags give: "-n testnet", "--url", "--rpc-url", VELMOR_NETWORK, and none (mainnet, or
// devnet for the tool server and the Telegram bot, whose own default it is). The terminal
// application (a screen) is not a line of this table. Each network's endpoint is a path of the
// stand-in, which records the first one asked.
TEST(GlobalFlags, EveryCommandThatReadsANetworkAsksItsEndpoint) {
  const testing::UnreachableEnvironment unreachable;
  testing::ServiceStandIn& service = testing::ServiceStandIn::instance();
  const std::string base = service.url();
  Settings unflagged = testing::unreachable_settings();
  unflagged.set(Setting::MainnetRpcUrl, base + "/mainnet")
      .set(Setting::DevnetRpcUrl, base + "/devnet")
      .set(Setting::TestnetRpcUrl, base + "/testnet")
      .set(Setting::TelegramBotToken, "123:flags");
  const std::string a(kSomeAddress);
  const std::string kp = testing::write_keypair_file(testing::make_temp_dir(), 7).path;
  const std::string mcp_call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_pools","arguments":{}}})"
      "\n";
  enum class Runner { Line, ToolServer, Bot };
  struct Case {
    std::vector<std::string> line;
    std::string unflagged = "/mainnet";  // the endpoint without a flag or a variable
    Runner runner = Runner::Line;
  };
  const std::vector<Case> cases = {
      {{"pool", "list"}},
      {{"farm", "list"}},
      {{"vpool", "list"}},
      {with_keypair(kp, {"market", "resolve", "0", "1"})},
      {{"lottery", "list"}},
      {with_keypair(kp, {"cl", "swap", a, "--amount", "100", "--direction", "0to1"})},
      {with_keypair(kp, {"gov", "execute", a})},
      {{"ml", "log", a}},
      {{"orderbook", "list"}},
      {{"registry", "list", "--registry", a}},
      {{"balance", a}},
      {{"account", a}},
      {{"pump", "quote", a, "0.1"}},
      {{"wallet", "balances", a}},
      {with_keypair(kp, {"flash", "borrow", a, "--amount0", "100"})},
      {with_keypair(kp, {"route", "execute", "--pools", a + "," + a, "--directions", "0to1,0to1",
                         "--amount", "100"})},
      {with_keypair(kp, {"aifee", "init", a, a})},
      {{"migrate", "list"}},
      {{"strategy", "arb-check", "--pool", a}},
      {{"flybrain", "decide", "--pool", a}},
      // A word no command has: the advisor's question, which reads the pools first.
      {{"what", "pools", "should", "I", "enter"}},
      {{"mcp"}, "/devnet", Runner::ToolServer},
      {{"telegram"}, "/devnet", Runner::Bot},
  };
  struct Variant {
    std::vector<std::string> flags;
    std::optional<std::string> network_variable;
    std::string endpoint;  // empty: the case's own
  };
  const std::vector<Variant> variants = {
      {{}, std::nullopt, ""},
      {{"-n", "testnet"}, std::nullopt, "/testnet"},
      {{"--url", base + "/flag"}, std::nullopt, "/flag"},
      {{"--rpc-url", base + "/other-flag"}, std::nullopt, "/other-flag"},
      {{}, "testnet", "/testnet"},
  };
  for (const Case& c : cases) {
    for (const Variant& v : variants) {
      std::vector<std::string> line = v.flags;
      line.insert(line.end(), c.line.begin(), c.line.end());
      SCOPED_TRACE(testing::args_trace(line) + (v.network_variable ? "VELMOR_NETWORK" : ""));
      Settings settings = unflagged;
      if (v.network_variable) settings.set(Setting::Network, *v.network_variable);
      const std::string expected = v.endpoint.empty() ? c.unflagged : v.endpoint;
      service.reset();
      // A JSON-RPC refusal is a definite answer: one request, no retries.
      service.script({.method = "POST",
                      .path = "/*",
                      .body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})",
                      .always = true});
      std::string asked;
      if (c.runner == Runner::Bot) {
        // The bot polls until it is stopped: its start shows the endpoint it will ask.
        GlobalFlags flags;
        std::vector<std::string_view> words(line.begin(), line.end());
        for (size_t i = 0; i + 1 < words.size(); ++i) {
          if (words[i] == "-n" || words[i] == "--network") flags.network = words[i + 1];
          if (words[i] == "--url" || words[i] == "--rpc-url") flags.rpc_url = words[i + 1];
        }
        testing::CapturedStderr err;
        auto bot = telegram_start(Context{load_config(flags, settings), settings}, {});
        ASSERT_TRUE(bot && *bot);
        asked = (*bot)->rpc.url.substr(base.size());
      } else {
        const testing::PipedStdin input(c.runner == Runner::ToolServer ? mcp_call : "");
        (void)testing::run_in_process(
            [&](std::span<const std::string_view> args) { return run(args, settings); }, line);
        for (const testing::RecordedRequest& request : service.requests()) {
          if (request.method == "POST") {
            asked = request.path;
            break;
          }
        }
      }
      EXPECT_EQ(asked, expected);
    }
  }
  std::vector<std::vector<std::string>> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  // Those that read no Solana network: the EVM chain, the names chain and the services have
  // settings of their own; the terminal application is a screen.
  expect_every_command_word(
      lines, {"config", "install", "b58decode", "web", "wallets", "audit", "coordinator", "memory",
              "marketplace", "servebin", "sitetest", "rh", "names", "chan", "ops", "agent", "tui"});
}

}  // namespace
}  // namespace vmr::app
