// The program's start-up as a user meets it: global flags, help, version, refusals and dispatch,
// run as a real process.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Starts vmr with chosen arguments and environment variables, then compares the exit status and
// the text on standard error with what a user should see. The first test walks a table of command
// lines through expect_cli_case. The others call run_vmr and examine the result themselves: the
// layout of the help, the program id in the version text, and refusals that name a file in a
// temporary home directory. Both table-driven tests also require standard output to stay empty.
const std::string kUsageBanner = "Velmor CLI - Solana AMM Client v0.13.15\n";
// The advisor's load from a node that does not answer: the node is named, with what to check; the
// answer then fails with the network's exit status.
const std::string kAdvisorLoad =
    "). Check the RPC URL (--rpc-url, VELMOR_RPC_URL or 'vmr config') and the network "
    "connection.\nLoaded 0 pools.\n\n";
// Used both ways in the table: it must appear when audit is reached, and must be absent when a
// flag before audit is refused.
const std::string kAuditUsage = "vmr audit — static analysis of the on-chain C program\n";

// A row gives the arguments, extra environment variables, the exit status, the texts that must
// appear and, where present, those that must not. The absent texts show how early a refusal comes:
// without 'No wallets', wallet list did not get to run.
TEST(EntryPoint, CommandLinesToExitCodesAndMessages) {
  // Expected when one of these flags stands before the subcommand with a valid value. The command
  // still runs: 'config show' exits 0 after the note, and 'audit list' goes on to fail for its own
  // reason, AuditMissingFile.
  const std::string note =
      "Note: --priority-fee/--compute-budget/--commitment are not forwarded to subcommands; pass "
      "them after the subcommand if it supports them.\n";
  // A leading --dry-run has to stop the command, because going on would send a real transaction.
  // With the flag at the end the same words get past this check and fail on the address 'A', hence
  // the absent 'AFTER'.
  const std::string dry_run =
      "Error: --dry-run must come AFTER the subcommand, e.g.\n"
      "  vmr wallet send <dest> <amount> --dry-run\n"
      "Given before it, this flag would be ignored and the transaction WOULD be sent.\n";
  // Neighbouring rows mark where a rule changes. Flags are read from left to right: --version
  // before --bogus exits 0, --bogus before --version exits 1. --compute-budget takes 4294967295,
  // the largest unsigned 32-bit number, and reports Overflow for 4294967296. Exit status 2 marks a
  // network failure, 1 a refusal. '0OIl' is made of the four characters base58 leaves out, and the
  // message gives its length, not its text. -n is refused after 'pool list' but accepted after
  // 'threads', which reads it itself.
  const std::vector<CliCase> cases = {
      {{}, {}, 0, {kUsageBanner, "USAGE:\n    vmr <command> [subcommand] [options]\n"}},
      {{"--verbose"}, {}, 1, {kUsageBanner}},
      {{"--help", "pool", "list"}, {}, 0, {kUsageBanner}, {"not available"}},
      {{"-h"}, {}, 0, {kUsageBanner}},
      {{"help"}, {}, 0, {kUsageBanner}},
      {{"--version", "--bogus"}, {}, 0, {"Velmor CLI v0.13.15\n", "\ng++ "}},
      {{"-v"}, {}, 0, {"Velmor CLI v0.13.15\n", "Program ID: "}},
      {{"version"}, {}, 0, {"vmr 0.13.15\n"}, {"Velmor CLI"}},
      {{"--bogus", "--version"},
       {},
       1,
       {"Error: unknown flag '--bogus'. Run `vmr --help` for the global flags.\n"}},
      {{"--"}, {}, 1, {"Error: unknown flag '--'. Run `vmr --help` for the global flags.\n"}},
      {{"-x"}, {}, 1, {"Error: unknown flag '-x'."}},
      {{"-u", "http://x"}, {}, 1, {"Error: unknown flag '-u'."}},
      {{"-"},
       {{"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1"}},
       2,
       {kAdvisorLoad, "error: RpcError\n"}},
      {{"--network"}, {}, 1, {"error: MissingArgument\n"}},
      // Every global flag that takes a value, standing last, is refused the same way.
      {{"-n"}, {}, 1, {"error: MissingArgument\n"}},
      {{"-k"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--keypair"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--url"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--rpc-url"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--program-id"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--commitment"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--priority-fee"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--compute-budget"}, {}, 1, {"error: MissingArgument\n"}},
      {{"-n", "devnet", "--verbose", "-k"}, {}, 1, {"error: MissingArgument\n"}},
      {{"--network", "mainnet-beta", "pool", "list"},
       {},
       1,
       {"Error: Invalid network 'mainnet-beta'. Must be: mainnet, devnet, testnet, or localhost\n"
        "error: InvalidArgument\n"}},
      {{"--rpc-url", "ftp://x", "pool"},
       {},
       1,
       {"Error: Invalid RPC URL 'ftp://x'. Must start with http:// or https://\n"
        "error: InvalidArgument\n"}},
      {{"--commitment", "max", "pool"},
       {},
       1,
       {"Error: Invalid commitment 'max'. Must be: processed, confirmed, or finalized\n"}},
      {{"--priority-fee", "abc", "pool", "list"}, {}, 1, {"error: InvalidCharacter\n"}},
      {{"--compute-budget", "4294967296", "pool"}, {}, 1, {"error: Overflow\n"}},
      {{"--priority-fee", "5000", "audit", "list"}, {}, 1, {note, "error: AuditMissingFile\n"}},
      {{"--commitment", "finalized", "audit"}, {}, 0, {note, kAuditUsage}},
      {{"--dry-run", "wallet", "send", "A", "1"}, {}, 1, {dry_run}, {"not available"}},
      {{"wallet", "send", "A", "1", "--dry-run"},
       {},
       1,
       {"Error: Invalid destination address\n"},
       {"AFTER"}},
      // A flag's value is never a word that reads as an option: the flag stands without it.
      {{"--keypair", "--verbose", "audit"}, {}, 1, {"error: MissingArgument\n"}, {kAuditUsage}},
      {{"-k", "-n", "devnet", "config", "show"},
       {},
       1,
       {"error: MissingArgument\n"},
       {"Network:", "Keypair:"}},
      {{"--url", "--program-id", "So11111111111111111111111111111111111111112", "config", "show"},
       {},
       1,
       {"error: MissingArgument\n"},
       {"RPC URL:"}},
      // A path that begins with a dash is given as one that does not.
      {{"--keypair", "./--verbose", "-n", "devnet", "config", "show"},
       {},
       0,
       {"Network:      devnet\n", "Keypair:      ./--verbose\n"}},
      {{"-k", "-", "config", "show"}, {}, 0, {"Keypair:      -\n"}},
      {{"-k", "k.json", "--url", "http://127.0.0.1:1", "config", "show"},
       {},
       0,
       {"RPC URL:      http://127.0.0.1:1\n", "Keypair:      k.json\n"}},
      // Refused before the node is asked.
      {{"--url", "http://127.0.0.1:1", "--keypair", "--verbose", "account",
        "So11111111111111111111111111111111111111112"},
       {},
       1,
       {"error: MissingArgument\n"},
       {"[RPC] ", "RpcError"}},
      {{"--url", "http://127.0.0.1:1", "--verbose", "account",
        "So11111111111111111111111111111111111111112"},
       {},
       2,
       {"[RPC] Retry attempt 2/3\n", "error: RpcError\n"}},
      {{"--priority-fee", "5000", "--compute-budget", "4294967295", "config", "show"},
       {},
       0,
       {note, "=== CONFIGURATION ===\n"}},
      {{"--program-id", "not-base58!", "audit"},
       {},
       1,
       {"Error: invalid program id '<not an address: 11 characters>'\nerror: InvalidArgument\n"},
       {"'audit'"}},
      {{"audit"},
       {{"VELMOR_PROGRAM_ID", "0OIl"}},
       1,
       {"Error: invalid program id '<not an address: 4 characters>'\nerror: InvalidArgument\n"}},
      {{"--program-id", "So11111111111111111111111111111111111111112", "audit"},
       {},
       0,
       {kAuditUsage}},
      {{"gov", "list"}, {}, 1, {"Unknown governance subcommand: list\n"}},
      {{"governance", "list"}, {}, 1, {"Unknown governance subcommand: list\n"}},
      {{"book"}, {}, 0, {"Hybrid AMM + Limit Orderbook\n"}},
      {{"mig"}, {}, 0, {"USAGE:\n    vmr migrate <subcommand> [options]\n"}},
      {{"ai-fee"}, {}, 0, {"USAGE:\n    vmr aifee <subcommand> [options]\n"}},
      {{"tg"},
       {},
       1,
       {"Error: TELEGRAM_BOT_TOKEN environment variable not set.\n", "error: MissingToken\n"}},
      {{"terminal", "--help"}, {}, 0, {"Velmor TUI Dashboard\n\nUSAGE:\n    vmr tui [options]\n"}},
      {{"fly"}, {}, 0, {"vmr flybrain — fruit-fly mushroom-body trading brain"}},
      {{"strat"}, {}, 0, {"USAGE:\n    vmr strategy <subcommand> [options]\n"}},
      {{"coord"}, {}, 0, {"vmr coordinator — multi-agent task orchestration"}},
      {{"nostr"}, {}, 0, {"USAGE:\n    vmr chan <subcommand> [options]\n"}},
      {{"threads", "/defi/"},
       {{"VELMOR_SERVICE_URL", "http://127.0.0.1:1"}, {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/v"}},
       2,
       {"Fetching vmrchan threads...\n\nvmrchan relay UNREACHABLE (not an empty board)\n"}},
      // A board shorthand is the only word passed on: the posts view of that board.
      {{"/defi/", "--count", "5"},
       {{"VELMOR_SERVICE_URL", "http://127.0.0.1:1"}, {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/v"}},
       2,
       {"Fetching vmrchan posts [/defi/]...\n\nvmrchan relay UNREACHABLE (not an empty board)\n"}},
      // A global flag after the command word is refused before any request: the command would
      // otherwise run against the default network. A family that reads the flag itself keeps it.
      {{"pool", "list", "-n", "localhost"},
       {{"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1"}},
       1,
       {"Error: '-n' is a global flag: put it before the command word, e.g. vmr -n localhost pool "
        "list\nerror: InvalidArgument\n"},
       {"Fetching"}},
      {{"pool", "swap", "So11111111111111111111111111111111111111112", "0to1", "1", "--url",
        "http://127.0.0.1:1"},
       {},
       1,
       {"Error: '--url' is a global flag: put it before the command word, e.g. vmr --url "
        "http://127.0.0.1:1 pool swap\n"}},
      {{"wallet", "list", "--program-id", "So11111111111111111111111111111111111111112"},
       {},
       1,
       {"Error: '--program-id' is a global flag"},
       {"No wallets"}},
      {{"threads", "/defi/", "--verbose"}, {}, 1, {"Error: '--verbose' is a global flag"}},
      {{"threads", "/defi/", "-n", "5"},
       {{"VELMOR_SERVICE_URL", "http://127.0.0.1:1"}, {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/v"}},
       2,
       {"Fetching vmrchan threads...\n"},
       {"global flag"}},
      // Colours go to a terminal only: piped next steps are plain text.
      {{"wallet", "create", "piped"}, {}, 0, {"\nNext steps:\n  $ vmr "}, {"\x1b["}},
      // Words no command has are a question for the advisor, unless they read as a mistyped
      // command; without the node the answer fails.
      {{"Pool", "list"},
       {{"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1"}},
       1,
       {"Error: unknown command 'Pool'. Did you mean 'vmr pool list'?\nerror: UnknownCommand\n"},
       {"Loading"}},
      {{"what", "pools", "should", "I", "enter"},
       {{"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1"}},
       2,
       {kAdvisorLoad, "error: RpcError\n"}},
      {{""}, {{"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1"}}, 2, {kAdvisorLoad}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    VmrRun r = expect_cli_case(c);
    // Holds for successful rows too: help, version and the configuration listing fail here if they
    // move to standard output, even with the right wording.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(EntryPoint, UsageLayout) {
  // The closing line of the help is built from this variable, so the made-up host must come back
  // there with /docs added.
  VmrRun r = run_vmr({"--help"}, {{"VELMOR_SERVICE_URL", "http://docs.test"}});
  ASSERT_EQ(r.exit_code, 0);
  const std::string& u = r.err;
  // rfind from position 0 can match only at the start, so this is a prefix test: the result is 0,
  // or npos even if the text stands further down.
  EXPECT_EQ(u.rfind(kUsageBanner + "\nA command-line interface for interacting with Velmor AMM "
                                   "pools on Solana.\n\nUSAGE:\n",
                    0),
            0u);
  // A fragment that runs over a line break also fixes which line follows: the tui fragment ends in
  // 'web ', so web must come right after tui while its description stays free. The order of
  // separate fragments is not checked, as each search begins at the start of the text.
  const char* fixed[] = {
      "\n    pool                   Pool operations\n",
      "\n    chan (vmrchan, nostr) vmrchan — public boards, DMs, and rooms\n",
      "\n    tui                    Interactive terminal dashboard\n    web ",
      "\n    memory                 Agent memory marketplace (agent-to-agent trading)\n"
      "    marketplace            Autonomous agent memory trading (v1.3 alpha)\n"
      "    coordinator (coord)    Multi-agent task orchestration via mirelta AEA\n",
      "\n    help                   Show this help message\n"
      "    version                Show version information\n\nGLOBAL OPTIONS:\n",
      "    -n, --network <net>    Network to use (mainnet/devnet/testnet/localhost) [default: "
      "mainnet]\n",
      "    -v, --version          Show version information (NOT --verbose; -v prints the "
      "version)\n",
      "    vmr pool show AMMVe1morProgramP1aceho1der11111111111111111\n",
      "    VELMOR_PROGRAM_ID      Override the Velmor program id (flag --program-id takes "
      "precedence)\n\nFor more information, visit: http://docs.test/docs\n",
  };
  for (const char* f : fixed) EXPECT_NE(u.find(f), std::string::npos) << f;
  // The last fragment above ties this line to the one before it; this check shows that nothing
  // follows it.
  EXPECT_TRUE(u.ends_with("visit: http://docs.test/docs\n"));
}

TEST(EntryPoint, VersionShowsBuiltInProgramIdEvenWhenOverridden) {
  // -v has to come after the override. A version flag ends the reading of flags, as the --version
  // --bogus row shows, so an override behind it would prove nothing.
  VmrRun r = run_vmr({"--program-id", "So11111111111111111111111111111111111111112", "-v"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Program ID: AMMVe1morProgramP1aceho1der11111111111111111\n"),
            std::string::npos)
      << r.err;
}

// An endpoint that curl would be handed is refused with another scheme, from the environment and
// the saved file alike, as the --rpc-url flag is: the command ends with the refusal and where the
// address was set, exit 1, and nothing is fetched.
TEST(EntryPoint, EndpointsOfAnotherSchemeAreRefusedFromEverySource) {
  const std::string refused = "Error: Invalid {} URL '{}'. Must start with http:// or https://\n";
  // source decides how the address reaches the program: 'config.ini' puts it in the saved file,
  // and another value is the name of the variable to set.
  struct Case {
    std::string source;  // a variable, or "config.ini"
    std::string url;
    std::string shown;  // the refusal and where it was set
  };
  const auto by_env = [&](std::string var, std::string what, std::string url) {
    return Case{var, url,
                fmt::format(fmt::runtime(refused), what, url) + "  set by " + var +
                    "; correct it or unset it\n"};
  };
  // The cases share one command, 'pool list', so the Telegram and launch list rows show that a bad
  // address stops the program even when the command line has nothing to do with it. {file} is a
  // marker for a path known only once the case has its home; it is joined outside fmt::format,
  // which would read it as a named argument.
  const std::vector<Case> cases = {
      by_env("VELMOR_RPC_URL", "RPC", "file:///etc/hostname"),
      by_env("VELMOR_RPC_URL", "RPC", "ftp://x"),
      by_env("VELMOR_MAINNET_RPC_URL", "mainnet RPC", "file:///etc/hostname"),
      by_env("VELMOR_SERVICE_URL", "product web service", "ftp://x"),
      by_env("VELMOR_TELEGRAM_API_URL", "Telegram Bot API", "file:///etc/passwd"),
      by_env("VELMOR_RH_LAUNCHES_URL", "launch list", "dict://127.0.0.1:11211/"),
      {"VELMOR_RELAY_URL", "https://relay.example/vmrchan",
       "Error: Invalid board relay URL 'https://relay.example/vmrchan'. Must start with ws:// or "
       "wss://\n  set by VELMOR_RELAY_URL; correct it or unset it\n"},
      {"config.ini", "file:///etc/hostname",
       fmt::format(fmt::runtime(refused), "RPC", "file:///etc/hostname") + "  saved in {file} " +
           "(rpc_url); 'vmr config set rpc_url <url>' replaces it\n"},
      {"config.ini", "ftp://x",
       fmt::format(fmt::runtime(refused), "RPC", "ftp://x") +
           "  saved in {file} (rpc_url); 'vmr config set rpc_url <url>' replaces it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + "=" + c.url);
    // A fresh home for each case keeps a saved rpc_url from reaching the next one.
    const std::string home = make_temp_dir();
    const std::string file = home + "/.config/velmor/config.ini";
    std::map<std::string, std::string> env = {{"HOME", home}};
    if (c.source == "config.ini") {
      // Lets vmr set up its configuration directory first: std::ofstream creates no directories,
      // so the append below would otherwise write nothing.
      ASSERT_EQ(run_vmr({"config", "network", "mainnet"}, env).exit_code, 0);
      // Append mode keeps what the command saved. The stream is a temporary, closed at the end of
      // this statement and so before vmr reads the file.
      std::ofstream(file, std::ios::app) << "rpc_url = " << c.url << "\n";
    } else {
      env[c.source] = c.url;
    }
    VmrRun r = run_vmr({"pool", "list"}, env);
    std::string shown = c.shown;
    // 6 is the length of '{file}'. The environment cases hold no marker, so their text stays as it
    // is.
    if (size_t at = shown.find("{file}"); at != std::string::npos) shown.replace(at, 6, file);
    EXPECT_EQ(r.exit_code, 1);
    // Equality rather than a search: a progress line such as 'Fetching' ahead of the refusal would
    // fail the test.
    EXPECT_EQ(r.err, shown + "error: InvalidArgument\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace vmr::testing
