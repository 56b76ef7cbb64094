// The small commands the dispatcher runs itself, as a user meets them: `account` against the
// local node, `b58decode` on standard output, and `config` under a controlled environment.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/base64.hpp"
#include "core/process.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// The protocol program's built-in id, the id `account` recognises pools by.
const std::string kBuiltInProgram = "AMMVe1morProgramP1aceho1der11111111111111111";
// Thirty-two '1' characters, used in two roles: as the owner that makes an account a wallet, and
// as an address looked up in its own right, where the account found there is a program.
const std::string kSystem = "11111111111111111111111111111111";
const std::string kSplToken = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
const std::string kToken2022 = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
const std::string kRaydium = "675kPX9MHTjS2zt1qfr1NYHuzeLXfQM9H24wFSUt1Mp8";
const std::string kOrca = "whirLbMiicVdio4qvUfM5KAg6Ct8VwpYzGff3uctyCc";
const std::string kLoader = "BPFLoaderUpgradeab1e11111111111111111111111";
// Expected after the account block for the three pool kinds. The comparisons are exact, so the two
// leading spaces and the final line feed count.
const std::string kTradable =
    "  -> tradable pool (cross-network: look for an Velmor pool on the same tokens)\n";

// ---- account ----

class AccountCommandTest : public ::testing::Test {
 protected:
  // The node is one instance shared by the tests of this fixture, so each test resets it first;
  // otherwise accounts or scripted faults from an earlier test could decide a later one.
  void SetUp() override { node_.reset(); }

  // Preloads one account and returns its address.
  std::string preload(uint8_t tag, const std::string& owner, const std::vector<uint8_t>& data,
                      uint64_t lamports, bool executable = false) {
    // The address comes from the tag alone, so a caller that wants several accounts side by side
    // has to pass a different tag for each.
    std::string address = to_base58(fixture_key(tag));
    // The request body is a JSON array with one object. Doubled braces are fmt's escape for
    // literal ones, and fmt prints a bool as true or false, which is valid JSON as it stands. The
    // owner is inserted without escaping, so it has to be plain text such as a base58 id.
    node_.admin("accounts",
                fmt::format(R"([{{"address":"{}","owner":"{}","lamports":{},"data":"{}",)"
                            R"("executable":{}}}])",
                            address, owner, lamports, base64_encode(data), executable));
    return address;
  }
  // Runs `vmr account` with the given words after the command word. A flag that must come before
  // the command word cannot be passed through here; such a test builds its own argument list and
  // calls run_vmr.
  VmrRun account(const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) {
    // Assigned after the caller's map is taken, so it replaces a VELMOR_RPC_URL the caller put
    // there. A test that needs another endpoint has to call run_vmr itself.
    env["VELMOR_RPC_URL"] = node_.url();
    std::vector<std::string> argv = {"account"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_vmr(argv, env);
  }

  // A reference to the shared instance; the fixture neither creates nor destroys the node.
  LocalNode& node_ = LocalNode::instance();
};

// Pins the block character for character, including the column alignment, and pins where it goes:
// standard error, with standard output left empty. The lamports are printed as plain digits, so
// 1'461'600 appears as 1461600.
TEST_F(AccountCommandTest, PrintsTheWholeBlock) {
  const std::string address = preload(0x31, kSplToken, spl_mint_account(6).bytes(), 1'461'600);
  VmrRun r = account({address});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Account " + address + "\n  kind:       token mint\n  owner:      " + kSplToken +
                       "\n  size:       82 bytes\n  lamports:   1461600\n  executable: false\n");
}

// One row per way of classifying an account. The owner decides most rows, but not all: under the
// SPL Token program the data decides between mint, token account and unknown, as the mint
// stretched to 83 bytes shows, while under Token-2022 both layouts give the same kind. The two
// loader-owned rows are executable and come out as programs, one of them with just three bytes of
// data.
TEST_F(AccountCommandTest, KindsByOwnerProgram) {
  struct Case {
    const char* name;
    std::string owner;
    std::vector<uint8_t> data;
    bool executable;
    std::string kind;
    // Empty by default, so that only the rows about --program-id need to spell it out.
    std::vector<std::string> flags = {};  // global flags before the command word
  };
  // The same pool bytes serve the three protocol pool rows, so the owner and the flag are all that
  // differ between them. They show that --program-id changes nothing here: a pool of the built-in
  // program keeps its kind when another id is given, and a pool owned by that other id stays
  // unknown.
  const std::vector<uint8_t> pool = pool_account().bytes();
  const std::vector<Case> cases = {
      {"wallet", kSystem, {}, false, "wallet"},
      {"token account", kSplToken, spl_token_account(fixture_key(2), fixture_key(3), 9).bytes(),
       false, "token account"},
      {"token mint", kSplToken, spl_mint_account(9).bytes(), false, "token mint"},
      {"SPL account of another size", kSplToken, spl_mint_account(9).resize(83).bytes(), false,
       "unknown"},
      {"Token-2022 mint", kToken2022, spl_mint_account(9).bytes(), false, "Token-2022"},
      {"Token-2022 token account", kToken2022,
       spl_token_account(fixture_key(2), fixture_key(3), 9).bytes(), false, "Token-2022"},
      // A deployed program: the upgradeable loader's Program record naming its program data.
      {"program", kLoader, AccountBuilder(36).u32(0, 2).key(4, fixture_key(0x44)).bytes(), true,
       "program"},
      {"built-in program",
       "NativeLoader1111111111111111111111111111111",
       {1, 2, 3},
       true,
       "program"},
      {"protocol pool", kBuiltInProgram, pool, false, "Velmor pool"},
      {"protocol pool with an override given",
       kBuiltInProgram,
       pool,
       false,
       "Velmor pool",
       {"--program-id", to_base58(fixture_key(0x55))}},
      {"pool under an overriding program id",
       to_base58(fixture_key(0x55)),
       pool,
       false,
       "unknown",
       {"--program-id", to_base58(fixture_key(0x55))}},
      {"Raydium pool", kRaydium, std::vector<uint8_t>(752, 0), false, "Raydium pool"},
      {"Orca whirlpool", kOrca, std::vector<uint8_t>(653, 0), false, "Orca whirlpool"},
      {"unknown owner", to_base58(fixture_key(0x66)), {7, 7}, false, "unknown"},
  };
  // Incremented before use, so the 14 rows take tags 0x81 to 0x8E, apart from the tags 2, 3, 0x44,
  // 0x55 and 0x66 used for keys inside the rows. A uint8_t leaves room for 127 rows (0x81 to 0xFF)
  // before the tag would wrap to 0.
  uint8_t tag = 0x80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = preload(++tag, c.owner, c.data, 5'000'000, c.executable);
    // The row's flags go in first because global flags stand before the command word; this is why
    // the loop does not use account().
    std::vector<std::string> argv = c.flags;
    argv.insert(argv.end(), {"account", address});
    VmrRun r = run_vmr(argv, {{"VELMOR_RPC_URL", node_.url()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The size is taken from the row's own data and the lamports are the 5'000'000 preloaded
    // above, so a new row needs no expected numbers of its own. Changing the preloaded amount
    // means changing the literal here too.
    const std::string expected = fmt::format(
        "Account {}\n  kind:       {}\n  owner:      {}\n  size:       {} bytes\n"
        "  lamports:   5000000\n  executable: {}\n",
        address, c.kind, c.owner, c.data.size(), c.executable);
    // Derived from the expected kind rather than stored in the row: a new tradable kind has to be
    // added here as well, or its row fails on the extra line.
    const bool tradable =
        c.kind == "Velmor pool" || c.kind == "Raydium pool" || c.kind == "Orca whirlpool";
    // Full equality checks both directions: the hint must follow a pool, and must be absent after
    // everything else, including pool data under an owner that is not recognised.
    EXPECT_EQ(r.err, expected + (tradable ? kTradable : ""));
  }
}

// The System program is executable: a program, not a wallet.
TEST_F(AccountCommandTest, SystemProgramIsAProgram) {
  // Nothing is preloaded: the node is expected to know this account after a reset. The two further
  // words also show that whatever follows the address is ignored, even a word shaped like a flag.
  // Only the kind and the executable line are checked, as this test does not set the account's
  // other values.
  VmrRun r = account({kSystem, "ignored", "--bogus"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("  kind:       program\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  executable: true\n"), std::string::npos) << r.err;
}

// The exit codes fall into three groups: 0 for the usage and for an account that does not exist,
// both of which count as answers; 1 for input or configuration that is refused; 2 when the node
// replies with an error or cannot be reached.
TEST_F(AccountCommandTest, UsageAndFailures) {
  // No account is preloaded in this test, so any fixture address is absent; the one chosen only
  // has to be well formed.
  const std::string absent = to_base58(fixture_key(0x7E));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string fault;  // scripted for the next getAccountInfo, when not empty
    int exit_code;
    std::string err;
  };
  // The undecodable address is not echoed, only its length: "not-an-address" has 14 characters.
  // The broken threshold stops the command although `account` prints nothing about thresholds, so
  // the whole environment is checked up front. The unreachable row relies on nothing listening on
  // port 1 of the loopback address, which curl reports as error 7, a failed connection.
  const std::vector<Case> cases = {
      {"no argument",
       {},
       {},
       "",
       0,
       "Usage: vmr account <address>\n  Classify a Solana account by its owner program:\n"
       "  Velmor pool / Raydium / Orca / token mint / token account / wallet / program.\n"},
      {"absent account",
       {absent},
       {},
       "",
       0,
       "Account " + absent + " does not exist on this network.\n"},
      {"undecodable address",
       {"not-an-address"},
       {},
       "",
       1,
       "Error: invalid address: <not an address: 14 characters>\nerror: InvalidAddress\n"},
      {"broken configuration",
       {absent},
       {{"VELMOR_DEPRECATION_VOLUME_THRESHOLD", "x"}},
       "",
       1,
       "Error: VELMOR_DEPRECATION_VOLUME_THRESHOLD='x' is not a whole number from 0 to "
       "18446744073709551615; correct it or unset it for the default\nerror: InvalidCharacter\n"},
      {"error reply",
       {absent},
       {},
       R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"boom"}})",
       2,
       "Error fetching account: error.NoResult\nerror: RpcError\n"},
      {"unreachable node",
       {absent},
       {{"VELMOR_RPC_URL", "http://127.0.0.1:1"}},
       "",
       2,
       "Error: no answer from the RPC node at http://127.0.0.1:1 (curl: (7) {curl}). Check the "
       "RPC URL (--rpc-url, VELMOR_RPC_URL or 'vmr config') and the network connection.\n"
       "Error fetching account: error.CurlFailed\nerror: RpcError\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted immediately before the run that should meet it, because it applies to the next
    // getAccountInfo. An empty string means no request to the node at all.
    if (!c.fault.empty()) node_.admin("faults", c.fault);
    // The node's URL goes in first and the row's entries after it, so a row can replace the URL.
    // This is the reverse of account(), and the unreachable row depends on it.
    std::map<std::string, std::string> env = {{"VELMOR_RPC_URL", node_.url()}};
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> argv = {"account"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    VmrRun r = run_vmr(argv, env);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // "{curl}" stands for the rest of curl's own one-line reason, which names a time.
    if (const size_t gap = c.err.find("{curl}"); gap != std::string::npos) {
      // 6 is the length of "{curl}". For the unreachable row, `before` ends with "(curl: (7) " and
      // `after` begins with "). Check the".
      const std::string before = c.err.substr(0, gap), after = c.err.substr(gap + 6);
      ASSERT_TRUE(r.err.starts_with(before) && r.err.ends_with(after)) << r.err;
      // A short output could match both ends with the two matches overlapping. Requiring room for
      // both keeps the unsigned subtraction below from wrapping; for the same reason this and the
      // check above are ASSERTs, which stop the test before the subtraction.
      ASSERT_LE(before.size() + after.size(), r.err.size()) << r.err;
      // What lies between the fixed ends is free text, but it has to stay on one line, so curl's
      // reason cannot bring further lines into the message.
      EXPECT_EQ(r.err.substr(before.size(), r.err.size() - before.size() - after.size()).find('\n'),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
  }
}

// ---- b58decode ----

TEST(B58decodeCommand, WritesExactlyTheRawBytes) {
  // Each address is paired with the exact bytes expected on standard output, in the order they are
  // written.
  struct Case {
    std::string address;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"11111111111111111111111111111111", std::vector<uint8_t>(32, 0)},
      {"So11111111111111111111111111111111111111112",
       {0x06, 0x9b, 0x88, 0x57, 0xfe, 0xab, 0x81, 0x84, 0xfb, 0x68, 0x7f,
        0x63, 0x46, 0x18, 0xc0, 0x35, 0xda, 0xc4, 0x39, 0xdc, 0x1a, 0xeb,
        0x3b, 0x55, 0x98, 0xa0, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    VmrRun r = run_vmr({"b58decode", c.address});
    EXPECT_EQ(r.exit_code, 0);
    // The expected string is built from a pair of iterators because the data holds zero bytes;
    // built from a character pointer it would end at the first one. Equality also rules out a line
    // feed after the 32 bytes, which would spoil the output for a program reading it through a
    // pipe.
    EXPECT_EQ(r.out, std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(r.err, "");
  }
}

// Covers the three ways the command ends without writing bytes: usage as an answer, usage as an
// error, and an address that is refused with its cause named twice, once in the message and once
// in the final error line.
TEST(B58decodeCommand, UsageAndRefusals) {
  const std::string help =
      "usage: vmr b58decode <base58-address>   (writes 32 raw bytes to stdout)\n";
  // The same help text with an error line after it. Asked for with --help or -h, the text stands
  // alone and the exit code is 0; after a wrong number of words it carries this line and the exit
  // code is 1.
  const std::string usage = help + "error: InvalidArgument\n";
  const std::string bad = "b58decode: not a valid 32-byte base58 address: ";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // Refusal is the usual outcome, so only the two help rows state a code.
    int exit_code = 1;
  };
  // The causes show which check speaks first. "0OIl" holds the four letters and digits base58
  // leaves out, and is reported for its characters although it is also too short. Forty-five '2's
  // are reported for length, although their value would not fit in 32 bytes either. Forty-four
  // 'z's pass the length check, since 32 bytes can need up to 44 characters, but 58^44 - 1 is
  // larger than 2^256 - 1, so they overflow.
  const std::vector<Case> cases = {
      {{}, usage},
      // Asked for, the usage is an answer.
      {{"--help"}, help, 0},
      {{"-h"}, help, 0},
      {{"11111111111111111111111111111111", "11111111111111111111111111111111"}, usage},
      {{"0OIl"}, bad + "InvalidCharacter\nerror: InvalidCharacter\n"},
      {{""}, bad + "InvalidLength\nerror: InvalidLength\n"},
      {{std::string(45, '2')}, bad + "InvalidLength\nerror: InvalidLength\n"},
      // Canonical 32-byte text only: a 33-byte value does not fit.
      {{std::string(44, 'z')}, bad + "Overflow\nerror: Overflow\n"},
  };
  for (const auto& c : cases) {
    // The first row has no arguments, and indexing an empty vector would be undefined behaviour.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    std::vector<std::string> argv = {"b58decode"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    VmrRun r = run_vmr(argv);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    // A refused address must leave nothing on standard output, so a reader downstream cannot take
    // part of a result for a whole one.
    EXPECT_EQ(r.out, "");
  }
}

// A standard output that refuses the bytes is a failure, not a silent success.
TEST(B58decodeCommand, UnwritableStandardOutputFails) {
  // The word after the script becomes the shell's $0, which brings the program's path in without
  // quoting it into the script. `exec` replaces the shell, so the exit code and the messages
  // checked below are the program's own. On Linux /dev/full accepts being opened and fails every
  // write with ENOSPC, which is where NoSpaceLeft comes from.
  const std::vector<std::string> argv = {
      "sh", "-c", "exec \"$0\" b58decode 11111111111111111111111111111111 >/dev/full",
      vmr_binary()};
  auto r = run_child(argv);
  // An ASSERT, because the lines below dereference the result.
  ASSERT_TRUE(r.has_value());
  // Checked apart from the code, so that a death by signal is not mistaken for an ordinary
  // failure.
  EXPECT_EQ(r->ending, ChildResult::Ending::Exited);
  EXPECT_EQ(r->code, 1);
  EXPECT_EQ(r->err, "error: NoSpaceLeft\n");
}

// ---- config ----

const std::string kDefaultTimeouts =
    "  RPC connect time-out 10000 ms  (VELMOR_RPC_CONNECT_TIMEOUT_MS)\n"
    "  RPC total time-out   60000 ms  (VELMOR_RPC_TIMEOUT_MS)\n"
    "  strategy AI time-out 60000 ms  (VELMOR_STRATEGY_AI_TIMEOUT_MS)\n"
    "  market-data time-out 60000 ms  (VELMOR_MARKET_DATA_TIMEOUT_MS)\n";

// Builds the whole expected output of `config show` from the parts that vary. `keypair_line`,
// `thresholds`, `endpoints` and `timeouts` have to end with their own line feed, since the text
// that follows each begins with one to make the blank line between sections; `network` and
// `rpc_url` come without one. URLs are passed as they are displayed, that is, already redacted.
std::string config_block(const std::string& network, const std::string& rpc_url,
                         const std::string& keypair_line, const std::string& thresholds,
                         const std::string& endpoints,
                         const std::string& timeouts = kDefaultTimeouts) {
  return "=== CONFIGURATION ===\n"
         "Config file:  ~/.config/velmor/config.ini\n"
         "Network:      " +
         network +
         "\n"
         "RPC URL:      " +
         rpc_url + "\n" + keypair_line + "\nDeprecation Warnings:\n" + thresholds +
         "\nSettings (edit ~/.config/velmor/config.ini or use 'vmr config network/set'):\n"
         "  network = mainnet | devnet | testnet | localhost\n"
         "  rpc_url = https://...\n"
         "\nEnvironment overrides (higher priority than config file):\n"
         "  VELMOR_NETWORK   VELMOR_RPC_URL   VELMOR_KEYPAIR\n"
         "  VELMOR_DEPRECATION_ENABLED   VELMOR_DEPRECATION_TVL_THRESHOLD\n"
         "\nEndpoints (environment variable, else built-in default):\n" +
         endpoints + "\nTime-outs (environment variable, else built-in default):\n" + timeouts +
         "\nAI Chat:\n"
         "  VELMOR_KEY           - Enable LLM chat (Velmor AI Router)\n"
         "  VELMOR_MODEL         - Override model: vmr-fast | vmr-pro | vmr-code\n";
}

const std::string kNoKeypair = "Keypair:      (not set — uses VELMOR_KEYPAIR or wallet store)\n";
// The SOL figure is the lamports divided by 1,000,000,000, with two decimals. The liquidity
// threshold counts LP tokens and has no such conversion.
const std::string kDefaultThresholds =
    "  Enabled:     true\n"
    "  TVL Threshold: 1000000000 lamports (1.00 SOL)\n"
    "  Volume Threshold: 1000000000 lamports (1.00 SOL)\n"
    "  Liquidity Threshold: 1000000 LP tokens\n";

// The expected endpoint table. Only the devnet and mainnet RPC addresses are parameters, because
// no test here changes the others. Devnet comes first in the parameter list although mainnet is
// printed first, and swapping two strings would still compile. The localhost rows are marked
// "(fixed)" and name no variable.
std::string endpoints(const std::string& devnet = "https://api.devnet.solana.com",
                      const std::string& mainnet = "https://api.mainnet-beta.solana.com") {
  return "  mainnet RPC          " + mainnet +
         "  (VELMOR_MAINNET_RPC_URL)\n"
         "  devnet RPC           " +
         devnet +
         "  (VELMOR_DEVNET_RPC_URL)\n"
         "  testnet RPC          https://api.testnet.solana.com  (VELMOR_TESTNET_RPC_URL)\n"
         "  localhost RPC        http://127.0.0.1:8899  (fixed)\n"
         "  mainnet PubSub       wss://api.mainnet-beta.solana.com  (VELMOR_MAINNET_WS_URL)\n"
         "  devnet PubSub        wss://api.devnet.solana.com  (VELMOR_DEVNET_WS_URL)\n"
         "  testnet PubSub       wss://api.testnet.solana.com  (VELMOR_TESTNET_WS_URL)\n"
         "  localhost PubSub     ws://127.0.0.1:8900  (fixed)\n"
         "  block explorer       https://explorer.solana.com  (VELMOR_EXPLORER_URL)\n"
         "  product web service  https://velmor.example  (VELMOR_SERVICE_URL)\n"
         "  board relay          wss://velmor.example/vmrchan  (VELMOR_RELAY_URL)\n"
         "  site checks base URL https://velmor.example  (VELMOR_SITE_URL)\n"

         "  market-data proxy    https://velmor.example/hl/info  (VELMOR_MARKET_DATA_URL)\n"
         "  launchpad RPC        https://velmor.example/rh  (VELMOR_RH_RPC_URL)\n"
         "  launch list          https://velmor.example/rh/velmor/launches  "
         "(VELMOR_RH_LAUNCHES_URL)\n"
         "  Mirelta cluster RPC  https://rpc.mirelta.example  (VELMOR_MIRELTA_RPC_URL)\n"
         "  Mirelta cluster site https://mirelta.example  (VELMOR_MIRELTA_URL)\n"
         "  product home page    https://velmor.example  (VELMOR_HOME_PAGE_URL)\n"
         "  Jupiter quote API    https://quote-api.jup.ag  (VELMOR_JUPITER_QUOTE_URL)\n"
         "  Telegram Bot API     https://api.telegram.org  (VELMOR_TELEGRAM_API_URL)\n";
}

// Each row gives flags and environment and expects the complete block, which pins the order of
// precedence: a flag beats the environment, and the environment beats the built-in default.
// `config` alone and `config show` give the same answer.
TEST(ConfigCommand, ShowsTheResolvedSettings) {
  const std::string defaults = config_block("mainnet", "https://api.mainnet-beta.solana.com",
                                            kNoKeypair, kDefaultThresholds, endpoints());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  // In the environment row the devnet override appears twice, as the resolved RPC URL and in the
  // table. Redaction replaces what stands before the '@' and the whole query with ***, and keeps
  // host and short path. A time-out that cannot be read keeps its default, with the warning
  // printed inside the time-outs section. Rounding: 18446744073709551615 lamports is
  // 18446744073.7095... SOL, shown as .71; 2494999999 is just under the half and gives 2.49, while
  // 2495000000 is exactly on it and gives 2.50.
  const std::vector<Case> cases = {
      {"no subcommand", {"config"}, {}, defaults},
      {"show, further words ignored", {"config", "show", "extra"}, {}, defaults},
      {"environment",
       {"config", "show"},
       {{"VELMOR_NETWORK", "devnet"},
        {"VELMOR_KEYPAIR", "/keys/id.json"},
        {"VELMOR_DEVNET_RPC_URL", "http://127.0.0.1:1/"},
        {"VELMOR_DEPRECATION_ENABLED", "false"},
        {"VELMOR_DEPRECATION_TVL_THRESHOLD", "2500000000"},
        {"VELMOR_DEPRECATION_VOLUME_THRESHOLD", "18446744073709551615"},
        {"VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD", "0"}},
       config_block("devnet", "http://127.0.0.1:1/", "Keypair:      /keys/id.json\n",
                    "  Enabled:     false\n"
                    "  TVL Threshold: 2500000000 lamports (2.50 SOL)\n"
                    "  Volume Threshold: 18446744073709551615 lamports (18446744073.71 SOL)\n"
                    "  Liquidity Threshold: 0 LP tokens\n",
                    endpoints("http://127.0.0.1:1/"))},
      {"global flags over the environment",
       {"--network", "localhost", "--rpc-url", "http://127.0.0.1:7/", "--keypair", "k.json",
        "config"},
       {{"VELMOR_NETWORK", "devnet"}, {"VELMOR_RPC_URL", "http://x/"}},
       config_block("localhost", "http://127.0.0.1:7/", "Keypair:      k.json\n",
                    kDefaultThresholds, endpoints())},
      {"credentials redacted, time-outs from the environment",
       {"config"},
       {{"VELMOR_RPC_URL", "https://u:pw@rpc.example/v1?api-key=K&x=1"},
        {"VELMOR_MAINNET_RPC_URL", "https://TOKEN@main.example/path?token=T2"},
        {"VELMOR_RPC_TIMEOUT_MS", "1500"},
        {"VELMOR_RPC_CONNECT_TIMEOUT_MS", "ten"}},
       config_block("mainnet", "https://***@rpc.example/v1?***", kNoKeypair, kDefaultThresholds,
                    endpoints("https://api.devnet.solana.com", "https://***@main.example/path?***"),
                    "Warning: VELMOR_RPC_CONNECT_TIMEOUT_MS='ten' is not a positive whole number "
                    "of milliseconds; using 10000\n"
                    "  RPC connect time-out 10000 ms  (VELMOR_RPC_CONNECT_TIMEOUT_MS)\n"
                    "  RPC total time-out   1500 ms  (VELMOR_RPC_TIMEOUT_MS)\n"
                    "  strategy AI time-out 60000 ms  (VELMOR_STRATEGY_AI_TIMEOUT_MS)\n"
                    "  market-data time-out 60000 ms  (VELMOR_MARKET_DATA_TIMEOUT_MS)\n")},
      {"rounding to two decimals",
       {"config"},
       {{"VELMOR_DEPRECATION_TVL_THRESHOLD", "2494999999"},
        {"VELMOR_DEPRECATION_VOLUME_THRESHOLD", "2495000000"}},
       config_block("mainnet", "https://api.mainnet-beta.solana.com", kNoKeypair,
                    "  Enabled:     true\n"
                    "  TVL Threshold: 2494999999 lamports (2.49 SOL)\n"
                    "  Volume Threshold: 2495000000 lamports (2.50 SOL)\n"
                    "  Liquidity Threshold: 1000000 LP tokens\n",
                    endpoints())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VmrRun r = run_vmr(c.args, c.env);
    // Even the row with the unreadable time-out expects 0: that value brings a warning, unlike a
    // bad threshold, which stops the command.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Three outcomes are told apart: `network` and `rpc_url` are written to the config file; the other
// known keys are answered with lines to paste, and nothing is written; everything else is refused
// with exit code 1. Each row checks the message and the state of the file together.
TEST(ConfigCommand, SubcommandsSaveOrAnswerWithExportLines) {
  const std::string usage =
      "USAGE:\n"
      "    vmr config <subcommand> [options]\n"
      "\n"
      "SUBCOMMANDS:\n"
      "    show                   Show current configuration and config file path\n"
      "    network <net>          Set network (saved to ~/.config/velmor/config.ini)\n"
      "    set <key> <value>      Set a configuration value\n"
      "\n"
      "PERSISTENT KEYS (saved to config file):\n"
      "    network                mainnet | devnet | testnet | localhost\n"
      "    rpc_url                Custom RPC endpoint URL\n"
      "\n"
      "ENV-ONLY KEYS (higher priority; set per-session):\n"
      "    keypair                Path to keypair file\n"
      "    deprecation_enabled    Enable/disable deprecation warnings (true/false)\n"
      "    deprecation_tvl_threshold     Minimum TVL threshold (lamports)\n"
      "    deprecation_volume_threshold  Minimum volume threshold (lamports)\n"
      "    deprecation_liquidity_threshold  Minimum LP token threshold\n"
      "\n"
      "EXAMPLES:\n"
      "    vmr config show\n"
      "    vmr config network mainnet\n"
      "    vmr config network devnet\n"
      "    vmr config set rpc_url https://my-rpc.example.com\n"
      "\n";
  // Each case has a HOME of its own; "{file}" stands for the config file in it.
  const std::string saved_to = " saved to {file}\n";
  // The four names offered are not the only ones taken: "mainnet-beta" and "localnet" are accepted
  // too, and are saved as typed. Case matters, so "Devnet" is refused.
  const std::string bad_network =
      "Valid networks: mainnet, devnet, testnet, localhost\nerror: InvalidArgument\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    // Left empty, it means that the command must not have created a file at all.
    std::string file = "";  // the config file afterwards
  };
  // `url` is accepted as another name for rpc_url and is saved under the full name. Removing a key
  // from a home that has no file succeeds and creates none. In the lines to paste, `-user.json`
  // stays as it is in the export, where it is a plain value, and becomes ./-user.json after
  // --keypair, where it would read as an option. The tab is written as \0011, the octal form that
  // printf '%b' turns back into a tab.
  const std::vector<Case> cases = {
      {{"network", "mainnet-beta"},
       0,
       "network = mainnet-beta" + saved_to,
       "network = mainnet-beta\n"},
      {{"network", "localnet", "extra"},
       0,
       "network = localnet" + saved_to,
       "network = localnet\n"},
      {{"network", "Devnet"}, 1, "Error: Unknown network 'Devnet'\n" + bad_network},
      {{"network"},
       1,
       "Error: option 'network' for 'vmr config' needs a value\nerror: MissingArgument\n"},
      {{"set", "network", "testnet"}, 0, "network = testnet" + saved_to, "network = testnet\n"},
      {{"set", "network", "moon"}, 1, "Error: Unknown network 'moon'\n" + bad_network},
      {{"set", "network", ""}, 0, "network removed from ~/.config/velmor/config.ini\n"},
      // Saved only when the --rpc-url flag would take it.
      {{"set", "rpc_url", "ftp://x"},
       1,
       "Error: Invalid RPC URL 'ftp://x'. Must start with http:// or https://\n"
       "error: InvalidArgument\n"},
      {{"set", "url", "file:///etc/hostname"},
       1,
       "Error: Invalid RPC URL 'file:///etc/hostname'. Must start with http:// or https://\n"
       "error: InvalidArgument\n"},
      {{"set", "url", "http://127.0.0.1:8899", "extra"},
       0,
       "rpc_url = http://127.0.0.1:8899" + saved_to,
       "rpc_url = http://127.0.0.1:8899\n"},
      // The key in the endpoint is saved, never shown.
      {{"set", "rpc_url", "https://rpc.example/v2/Ab12Cd34Ef56Gh78?api-key=K9"},
       0,
       "rpc_url = https://rpc.example/v2/***?***" + saved_to,
       "rpc_url = https://rpc.example/v2/Ab12Cd34Ef56Gh78?api-key=K9\n"},
      {{"set", "rpc_url", ""}, 0, "rpc_url removed from ~/.config/velmor/config.ini\n"},
      // Fewer words than a key and a value: what is missing is said, and so is the form that
      // takes them.
      {{"set", "rpc_url"},
       1,
       "Error: option 'rpc_url' for 'vmr config set' needs a value\nerror: MissingArgument\n"},
      {{"set"},
       1,
       "Error: 'vmr config set' needs a key and a value\n" + usage + "error: MissingArgument\n"},
      {{"set", "rpc_url=http://127.0.0.1:8899"},
       1,
       "Error: 'vmr config set' takes the key and the value as two words: vmr config set rpc_url "
       "http://127.0.0.1:8899\nerror: InvalidArgument\n"},
      {{"set", "keypair=/tmp/my key.json"},
       1,
       "Error: 'vmr config set' takes the key and the value as two words: vmr config set keypair "
       "'/tmp/my key.json'\nerror: InvalidArgument\n"},
      {{"set", "bogus"},
       1,
       "Unknown configuration key: bogus\nPersistent keys: network, rpc_url\n"
       "Env-only keys: keypair, deprecation_enabled, deprecation_tvl_threshold, "
       "deprecation_volume_threshold, deprecation_liquidity_threshold\nerror: InvalidArgument\n"},
      {{"set", "keypair", "/k/id.json"},
       0,
       "Keypair path is not stored in the config file (security).\n"
       "Set it per-session:  export VELMOR_KEYPAIR=/k/id.json\n"
       "Or pass per-command: vmr --keypair /k/id.json <command>\n"},
      // Lines to paste are written to be pasted: quoted for the shell, and a path that reads as
      // an option given as one that does not.
      {{"set", "keypair", "-user.json"},
       0,
       "Keypair path is not stored in the config file (security).\n"
       "Set it per-session:  export VELMOR_KEYPAIR=-user.json\n"
       "Or pass per-command: vmr --keypair ./-user.json <command>\n"},
      {{"set", "keypair", "/tmp/it's $HOME.json"},
       0,
       "Keypair path is not stored in the config file (security).\n"
       "Set it per-session:  export VELMOR_KEYPAIR='/tmp/it'\\''s $HOME.json'\n"
       "Or pass per-command: vmr --keypair '/tmp/it'\\''s $HOME.json' <command>\n"},
      // The switch takes only the words its variable takes.
      {{"set", "deprecation_enabled", "true; rm -rf ~"},
       1,
       "Error: Invalid deprecation warnings 'true; rm -rf ~'. Must be: true, 1, false, or 0\n"
       "error: InvalidArgument\n"},
      {{"set", "deprecation_enabled", "TRUE"},
       1,
       "Error: Invalid deprecation warnings 'TRUE'. Must be: true, 1, false, or 0\n"
       "error: InvalidArgument\n"},
      // A path with a tab is written so that the shell reads it back whole; one that ends with a
      // line feed, which the shell would drop, is not written, and the terminal says why.
      {{"set", "keypair", "tab\tkey.json"},
       0,
       "Keypair path is not stored in the config file (security).\n"
       "Set it per-session:  export VELMOR_KEYPAIR=\"$(printf '%b' 'tab\\0011key.json')\"\n"
       "Or pass per-command: vmr --keypair \"$(printf '%b' 'tab\\0011key.json')\" <command>\n"},
      {{"set", "keypair", "key.json\n"},
       0,
       "Keypair path is not stored in the config file (security).\n"
       "Set it per-session:  export VELMOR_KEYPAIR=<path>\n"
       "Or pass per-command: vmr --keypair <path> <command>\n"
       "  (<path> is 'key.json\\x0a': not written here to paste, as it ends with a line break, "
       "which the shell would drop)\n"},
      {{"set", "deprecation_enabled", "false"},
       0,
       "To enable/disable deprecation warnings:\n\n  export VELMOR_DEPRECATION_ENABLED=false\n"},
      {{"set", "deprecation_tvl_threshold", "abc"},
       0,
       "To set deprecation TVL threshold (in lamports):\n\n"
       "  export VELMOR_DEPRECATION_TVL_THRESHOLD=abc\n"},
      {{"set", "deprecation_volume_threshold", "7"},
       0,
       "To set deprecation volume threshold (in lamports):\n\n"
       "  export VELMOR_DEPRECATION_VOLUME_THRESHOLD=7\n"},
      {{"set", "deprecation_liquidity_threshold", "8"},
       0,
       "To set deprecation liquidity threshold (in LP tokens):\n\n"
       "  export VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD=8\n"},
      {{"set", "RPC_URL", "x"},
       1,
       "Unknown configuration key: RPC_URL\nPersistent keys: network, rpc_url\n"
       "Env-only keys: keypair, deprecation_enabled, deprecation_tvl_threshold, "
       "deprecation_volume_threshold, deprecation_liquidity_threshold\nerror: InvalidArgument\n"},
      {{"help"}, 0, usage},
      {{"--help", "show"}, 0, usage},
      {{"bogus"}, 1, "Unknown config subcommand: bogus\n" + usage + "error: InvalidArgument\n"},
      {{"Set", "rpc_url", "x"},
       1,
       "Unknown config subcommand: Set\n" + usage +
           "Did you mean 'vmr config set'?\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"config"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(fmt::format("{}", fmt::join(argv, " ")));
    // A fresh home for each row, so the file found afterwards can only come from this one command
    // and the rows may stand in any order.
    const std::string home = make_temp_dir();
    const std::string file = home + "/.config/velmor/config.ini";
    VmrRun r = run_vmr(argv, {{"HOME", home}});
    EXPECT_EQ(r.exit_code, c.exit_code);
    std::string err = c.err;
    // 6 is the length of "{file}". Only the first occurrence is replaced, which is enough because
    // no row's message names the file twice. The messages that say ~/.config/velmor/config.ini
    // print it literally and need no replacement.
    if (size_t at = err.find("{file}"); at != std::string::npos) err.replace(at, 6, file);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    // Refusals, removals and the export-line answers all come this way: none of them may leave a
    // file behind.
    if (c.file.empty()) {
      EXPECT_FALSE(std::filesystem::exists(file));
    } else {
      EXPECT_EQ(read_file(file), c.file);
      // Compared for equality, so a single extra bit for group or others fails the test. The file
      // can hold an endpoint with an access key in its URL, so it has to be readable by its owner
      // alone.
      EXPECT_EQ(std::filesystem::status(file).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
}

// Replaces whatever the file held. The folder has to exist already, because a stream that fails to
// open reports nothing here. The temporary stream is destroyed at the end of the statement, so the
// text is on file before the next command starts.
void write_text_at(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// What `config network` and `config set rpc_url` save is what later commands run with, below the
// environment; an empty value removes it again.
TEST(ConfigCommand, SavedSettingsReachLaterCommands) {
  // One home for the whole test, unlike the table above: each step works on the file the steps
  // before it left, so their order matters.
  const std::string home = make_temp_dir();
  const std::string file = home + "/.config/velmor/config.ini";
  // The last path segment plays the access key. With nothing listening on port 1, `pool list`
  // fails at once, and its failure message has to show the redacted form as well.
  const std::string key_url = "http://127.0.0.1:1/v2/Ab12Cd34Ef56Gh78";
  const std::string shown_url = "http://127.0.0.1:1/v2/***";
  struct Step {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    // Fragments rather than whole outputs, since each step is about one or two lines of a long
    // block.
    std::vector<std::string> printed;  // each somewhere in standard error
  };
  // The steps build up the precedence. The saved network first selects its own endpoint; a saved
  // rpc_url then takes over the endpoint while the network stays localhost. VELMOR_NETWORK beats
  // both saved values, and VELMOR_RPC_URL replaces the endpoint alone. Changing the saved network
  // leaves the saved rpc_url in charge, hence the note, and removing the URL lets testnet select
  // its own endpoint again.
  const std::vector<Step> steps = {
      {{"config", "network", "localhost"}, {}, 0, {"network = localhost saved to " + file}},
      {{"config", "show"},
       {},
       0,
       {"Network:      localhost\n", "RPC URL:      http://127.0.0.1:8899\n"}},
      {{"config", "set", "rpc_url", key_url}, {}, 0, {"rpc_url = " + shown_url + " saved to "}},
      {{"config", "show"}, {}, 0, {"Network:      localhost\n", "RPC URL:      " + shown_url}},
      {{"pool", "list"},
       {},
       2,
       {"Fetching pools from " + shown_url + "...\n",
        "Error: no answer from the RPC node at " + shown_url + " (curl: (7) "}},
      // A network named in the environment selects its own endpoint.
      {{"config", "show"},
       {{"VELMOR_NETWORK", "devnet"}},
       0,
       {"Network:      devnet\n", "RPC URL:      https://api.devnet.solana.com\n"}},
      {{"config", "show"},
       {{"VELMOR_RPC_URL", "http://127.0.0.1:2/"}},
       0,
       {"Network:      localhost\n", "RPC URL:      http://127.0.0.1:2/\n"}},
      {{"config", "network", "testnet"},
       {},
       0,
       {"Note: the saved rpc_url (" + shown_url + ") still selects the endpoint"}},
      {{"config", "set", "rpc_url", ""}, {}, 0, {"rpc_url removed from"}},
      {{"config", "show"},
       {},
       0,
       {"Network:      testnet\n", "RPC URL:      https://api.testnet.solana.com\n"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(s.args, " ")));
    std::map<std::string, std::string> env = s.env;
    // Set after the step's variables are copied, so each step reaches the same config file.
    env["HOME"] = home;
    VmrRun r = run_vmr(s.args, env);
    EXPECT_EQ(r.exit_code, s.exit_code) << r.err;
    for (const std::string& part : s.printed) {
      EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    }
    // Checked after every step, including the save itself, the failing request and the note about
    // the saved URL: the key must not reach standard error by any of these paths.
    EXPECT_EQ(r.err.find("Ab12Cd34Ef56Gh78"), std::string::npos) << r.err;
  }
  // Removing rpc_url takes its line out altogether instead of leaving an empty value, and the
  // network line written by another command survives.
  EXPECT_EQ(read_file(file), "network = testnet\n");

  // A line the program cannot read is named with its number, and the rest still holds.
  write_text_at(file, "network = devnet\nrpc_url: http://x\n");
  VmrRun shown = run_vmr({"config", "show"}, {{"HOME", home}});
  EXPECT_EQ(shown.exit_code, 0);
  // The warning has to come before the block, which is why the start of the output is compared and
  // not just searched.
  EXPECT_TRUE(shown.err.starts_with("Warning: " + file +
                                    " line 2: expected 'key = value'; the line is ignored\n"
                                    "=== CONFIGURATION ===\n"))
      << shown.err;
  EXPECT_NE(shown.err.find("Network:      devnet\n"), std::string::npos) << shown.err;
}

// The text after `label` on its line in `text`; empty when there is none.
std::string line_after(const std::string& text, const std::string& label) {
  // The first occurrence counts, so a label has to be specific enough not to turn up earlier in
  // the output.
  const size_t at = text.find(label);
  if (at == std::string::npos) return {};
  const size_t from = at + label.size();
  // For "a: b\nc" and the label "a: ", `from` is 3 and the line feed is at 4, so one character,
  // "b", is returned. On a last line without a line feed, find gives npos; the length is then
  // huge, and substr cuts it to what is left.
  return text.substr(from, text.find('\n', from) - from);
}

// What `sh -c script` prints; the script must succeed.
std::string sh_output(const std::string& script) {
  const std::vector<std::string> argv = {"sh", "-c", script};
  auto run = run_child(argv);
  // An EXPECT followed by an explicit return, because gtest's ASSERT macros work only in functions
  // that return void. A shell that could not be started gives an empty string, on which the
  // caller's own comparison fails as well.
  EXPECT_TRUE(run.has_value());
  if (!run) return {};
  EXPECT_TRUE(run->exited_ok()) << script << "\n" << run->err;
  // Returned untrimmed: a line feed printed by the script would be part of the result, so the
  // scripts below use cat on files without one, or printf %s.
  return run->out;
}

// The lines `config set` prints for pasting work when pasted into a shell: they reach a key file
// whose name holds a space, a quote and a dollar sign, or a tab, a line feed or another control,
// and a value holding a command stays a value.
TEST(ConfigCommand, PastedLinesWorkWhenPasted) {
  // Holds the key files and serves as the working folder of the scripts. The commands get a home
  // of their own elsewhere, so nothing they might save lands among these files.
  const std::string dir = make_temp_dir();
  const std::string key_file = dir + "/my key's $HOME.json";
  std::ofstream(key_file) << "the key file";
  VmrRun r = run_vmr({"config", "set", "keypair", key_file}, {{"HOME", make_temp_dir()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string exported = line_after(r.err, "Set it per-session:  ");
  ASSERT_TRUE(exported.starts_with("export VELMOR_KEYPAIR=")) << r.err;
  // Reading the file proves more than comparing text would: the content comes back only if the
  // shell rebuilt the path exactly, with its space, quote and unexpanded $HOME.
  EXPECT_EQ(sh_output(exported + "\ncat \"$VELMOR_KEYPAIR\""), "the key file");
  // The command line, with a command of this test's own standing in for vmr and its word.
  std::string command = line_after(r.err, "Or pass per-command: ");
  ASSERT_TRUE(command.ends_with(" <command>")) << r.err;
  // 9 is the length of "<command>". The placeholder has to go before the line is run, since the
  // shell would take < and > as redirections.
  command.replace(command.size() - 9, 9, "show");
  // The shell function stands in for the program and sees the words as the shell split them. It
  // prints the file only if the path arrived as the single second word, with "show" right behind
  // it as the third.
  EXPECT_EQ(
      sh_output("vmr() { [ \"$1\" = --keypair ] && [ \"$3\" = show ] && cat \"$2\"; }\n" + command),
      "the key file");

  // A path that begins with a dash, from the folder it is in.
  std::ofstream(dir + "/-user.json") << "dash";
  // The name is given relative, so the printed line makes sense only from the folder that holds
  // the file.
  r = run_vmr({"config", "set", "keypair", "-user.json"}, {{"HOME", make_temp_dir()}});
  command = line_after(r.err, "Or pass per-command: ");
  command.replace(command.size() - 9, 9, "show");
  // The script changes to that folder first. The `--` keeps cat from reading the name as options,
  // so the test judges the printed line and not cat's own parsing.
  EXPECT_EQ(
      sh_output("cd '" + dir + "'\nvmr() { [ \"$1\" = --keypair ] && cat -- \"$2\"; }\n" + command),
      "dash");

  // A value with a command in it is exported as the value it is; the command never runs.
  const std::string value = "1; touch ran $(touch ran) `touch ran`";
  r = run_vmr({"config", "set", "deprecation_tvl_threshold", value}, {{"HOME", make_temp_dir()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The label includes "export ", so the result starts at the variable's name, and the script
  // below puts the word back in front.
  const std::string value_line = line_after(r.err, "  export ");
  // The value tries three ways of starting a command: a semicolon, $( ) and backticks. Each would
  // create a file named "ran" in the working folder, so the script first moves to `dir`, where the
  // check that follows looks for it. printf %s prints the value without adding a line feed, which
  // lets it be compared whole.
  EXPECT_EQ(sh_output("cd '" + dir + "'\nexport " + value_line +
                      "\nprintf %s \"$VELMOR_DEPRECATION_TVL_THRESHOLD\""),
            value);
  EXPECT_FALSE(std::filesystem::exists(dir + "/ran"));

  // Key files whose names hold a tab, a line feed, a carriage return or an escape: both lines
  // reach them, each printed line of printable characters only.
  for (const std::string name :
       {"tab\tkey.json", "line\nfeed.json", "-dash\tkey.json", "esc\x1b[2J\rkey.json"}) {
    SCOPED_TRACE(name);
    // The content includes the name, so reaching the wrong one of these files would show up as a
    // mismatch.
    std::ofstream(dir + "/" + name) << "file " << name;
    r = run_vmr({"config", "set", "keypair", dir + "/" + name}, {{"HOME", make_temp_dir()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The line feed is missing from this set because the output itself is made of lines. A raw one
    // inside a name would instead cut the line that line_after returns, and the comparison of the
    // file's content would fail.
    EXPECT_EQ(r.err.find_first_of("\t\r\x1b"), std::string::npos) << r.err;
    // The placeholder form is meant for a path that ends with a line feed. None of these names
    // does; one has it in the middle, and that can still be written out for pasting.
    EXPECT_EQ(r.err.find("<path>"), std::string::npos) << r.err;
    const std::string export_line = line_after(r.err, "Set it per-session:  ");
    EXPECT_EQ(sh_output(export_line + "\ncat \"$VELMOR_KEYPAIR\""), "file " + name);
    // Run again with the bare name: behind a folder the dash in "-dash\tkey.json" is no longer the
    // first character, so only this form combines a leading dash with an escaped control
    // character.
    r = run_vmr({"config", "set", "keypair", name}, {{"HOME", make_temp_dir()}});
    command = line_after(r.err, "Or pass per-command: ");
    ASSERT_TRUE(command.ends_with(" <command>")) << r.err;
    command.replace(command.size() - 9, 9, "show");
    // The function checks the flag and prints the second word's file; the name is relative again,
    // hence the change of folder.
    EXPECT_EQ(sh_output("cd '" + dir + "'\nvmr() { [ \"$1\" = --keypair ] && cat -- \"$2\"; }\n" +
                        command),
              "file " + name);
  }
}

// A save that cannot be made says why, gives the export line instead, and fails.
TEST(ConfigCommand, AFailedSaveFails) {
  // A HOME that names an ordinary file: no folder can be created below it, and the system's
  // reason, "not a directory", appears as NotDir.
  const std::string not_a_folder = make_temp_dir() + "/file";
  write_text_at(not_a_folder, "");
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string err;
  };
  // An empty HOME counts as having none and gives NoHome. The suggested variable follows the key
  // that was to be saved, VELMOR_NETWORK in one row and VELMOR_RPC_URL in the other, and the part
  // of the URL before the '@' is masked in this message too.
  const std::vector<Case> cases = {
      {{{"HOME", ""}},
       {"config", "network", "devnet"},
       "Warning: could not save config (NoHome). Set manually:\n  export VELMOR_NETWORK=devnet\n"
       "error: NoHome\n"},
      {{{"HOME", not_a_folder}},
       {"config", "set", "rpc_url", "https://u:pw@rpc.example/x"},
       "Warning: could not save config (NotDir). Set manually:\n"
       "  export VELMOR_RPC_URL=https://***@rpc.example/x\nerror: NotDir\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    VmrRun r = run_vmr(c.args, c.env);
    // The advice on setting the value by hand does not turn the failure into a success: a script
    // that relies on the save sees a non-zero code.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// A config.ini that is not a regular file, or a link that leads to none, never holds a command:
// a command that reads it says at once which file and why, and goes on without it; a save
// refuses to read it, naming it the same way, and saves nothing.
TEST(ConfigCommand, AConfigFileThatIsNoFileIsRefusedAtOnce) {
  // Holds the targets of the links, outside the home under test, so a link is followed to a place
  // the command has no other reason to visit.
  const std::string elsewhere = make_temp_dir();
  ASSERT_EQ(::mkfifo((elsewhere + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string link;  // the link put at the file's path; empty: a FIFO there
    std::string cause;
    std::string error;  // of the save
  };
  // The cause describes what the link leads to, not the link itself. In the last row the link's
  // text is "config.ini", a relative target resolved in the link's own folder, so it points at
  // itself and the system gives up with a loop error.
  const Case cases[] = {
      {"a FIFO", "", "a FIFO (named pipe), not a regular file", "NotRegularFile"},
      {"a link to a FIFO", elsewhere + "/fifo", "a FIFO (named pipe), not a regular file",
       "NotRegularFile"},
      {"a link to a folder", elsewhere, "a folder, not a regular file", "IsDir"},
      {"a link in a loop", "config.ini", "too many levels of symbolic links", "SymLinkLoop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = make_temp_dir();
    const std::string folder = home + "/.config/velmor";
    const std::string file = folder + "/config.ini";
    // mkfifo and symlink do not create parent folders, so the folder has to be there before either
    // is called.
    std::filesystem::create_directories(folder);
    if (c.link.empty()) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      // The first argument is the text stored in the link, the second the path where the link is
      // made.
      ASSERT_EQ(::symlink(c.link.c_str(), file.c_str()), 0);
    }
    struct Run {
      std::vector<std::string> args;
      int exit_code;
      std::string err_start;
    };
    // The wording for commands that merely read the file: they warn and continue. A save words it
    // as an error, because it would have to keep the file's other settings and cannot learn them.
    const std::string warning =
        "Warning: could not read " + file + ": " + c.cause + "; it is ignored\n";
    // `config show` still succeeds with the defaults. `pool list` is given its endpoint by flag
    // and ends with 2 because nothing answers on port 1, not because of the file. The save fails
    // with 1 and names the error from the table.
    const Run runs[] = {
        {{"config", "show"}, 0, warning + "=== CONFIGURATION ===\n"},
        {{"--rpc-url", "http://127.0.0.1:1/", "pool", "list"}, 2, warning},
        {{"config", "set", "rpc_url", "http://127.0.0.1:1/"},
         1,
         "Error: cannot read " + file + ": " + c.cause + "\nWarning: could not save config (" +
             c.error + ")"},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(fmt::format("{}", fmt::join(run.args, " ")));
      // A run that waits on the FIFO is killed at the limit and ends with exit code -1; nothing
      // in these commands waits for a bounded time, so no stopwatch around the sanitizer's
      // start and exit is needed.
      VmrRun r = run_vmr_within(20'000, run.args, {{"HOME", home}});
      EXPECT_EQ(r.exit_code, run.exit_code) << r.err;
      // Only the start is compared, since the rest differs by command: the settings block, the
      // network failure or the advice on setting the value by hand. Starting with the warning also
      // shows that it is printed before anything else.
      EXPECT_TRUE(r.err.starts_with(run.err_start)) << r.err;
    }
    // symlink_status looks at the path itself without following a link. The save must not have put
    // a regular file in place of the FIFO or the link, and the check comes after all three runs to
    // cover each of them.
    EXPECT_EQ(
        std::filesystem::symlink_status(file).type(),
        c.link.empty() ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
  }
}

// A config.ini that is a link is read and written at the file it leads to; the link stays.
TEST(ConfigCommand, ALinkedConfigFileIsWrittenThroughToItsTarget) {
  const std::string home = make_temp_dir();
  const std::string folder = home + "/.config/velmor";
  // The target lies in a different folder from the link, so a save that wrote beside the link
  // instead of at its target would be noticed.
  const std::string target = make_temp_dir() + "/shared.ini";
  std::filesystem::create_directories(folder);
  write_text_at(target, "network = devnet\n");
  ASSERT_EQ(::symlink(target.c_str(), (folder + "/config.ini").c_str()), 0);
  VmrRun r = run_vmr({"config", "set", "rpc_url", "http://127.0.0.1:1/"}, {{"HOME", home}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A save that renamed a new file over this path would replace the link with a regular file; the
  // target would then keep its old text and the next check would fail too.
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/config.ini"));
  // The network line that was there before is kept, and the new key is added after it.
  EXPECT_EQ(read_file(target), "network = devnet\nrpc_url = http://127.0.0.1:1/\n");
}

// The whole output is compared, so a bad threshold has to stop `config show` before any of the
// settings block is printed.
TEST(ConfigCommand, BrokenEnvironmentNamesTheVariable) {
  struct Case {
    const char* var;
    const char* value;
    const char* err;
  };
  // Both values give the same sentence but end in different errors. "2.5e9" has characters that
  // are not digits and gives InvalidCharacter; 18446744073709551616 is all digits but is 2^64, one
  // more than the largest value allowed, and gives Overflow.
  const Case cases[] = {
      {"VELMOR_DEPRECATION_TVL_THRESHOLD", "2.5e9",
       "Error: VELMOR_DEPRECATION_TVL_THRESHOLD='2.5e9' is not a whole number from 0 to "
       "18446744073709551615; correct it or unset it for the default\nerror: InvalidCharacter\n"},
      {"VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD", "18446744073709551616",
       "Error: VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD='18446744073709551616' is not a whole number "
       "from 0 to 18446744073709551615; correct it or unset it for the default\nerror: "
       "Overflow\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.var);
    VmrRun r = run_vmr({"config", "show"}, {{c.var, c.value}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace vmr::testing
