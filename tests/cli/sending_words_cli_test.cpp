// Every subcommand that sends, of every family, against the local node: a word it does not know is
// refused before anything is read or signed, and so is --dry-run where the subcommand has no dry
// run. The accounts a subcommand would act on are preloaded, so that a subcommand that let such a
// word pass would really land its transaction; the node must record none.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/cli_case.hpp"
#include "support/node_log.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

class SendingWordsCli : public PoolTradeFixture {
 protected:
  const Pubkey lottery = fixture_key(0xB1);
  const Pubkey migration = fixture_key(0xC1);
  const Pubkey other = fixture_key(0xC2);

  // What a subcommand would need to send for real: a pool the signer governs, an open lottery of
  // it and a migration pool of the signer's.
  void preload_targets() {
    PoolFields p = pool_fields();
    p.authority = user;
    preload_standard_pool(p);
    LotteryFields l;
    l.pool = pool;
    l.authority = user;
    l.vault = fixture_key(0xB2);
    l.end_time = 0;
    l.drawn = 0;
    preload(lottery, default_program_id(), lottery_account(l).bytes());
    MigrationFields m;
    m.authority = user;
    m.end_time = 0;
    preload(migration, default_program_id(), migration_pool_account(m).bytes());
  }

  // In this process: the rows test the refusals' words, not the process around them.
  VmrRun run(const std::vector<std::string>& words, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args = {"--rpc-url", node_.url()};
    args.insert(args.end(), words.begin(), words.end());
    env["VELMOR_KEYPAIR"] = keypair_path;
    return run_vmr_in_process(args, env);
  }
};

struct Row {
  std::vector<std::string> words;  // the family word, the subcommand word(s), positional words
  std::string name;                // how the refusals name the subcommand
  bool has_dry_run;
};

TEST_F(SendingWordsCli, EverySendingSubcommandRefusesWordsItDoesNotKnow) {
  preload_targets();
  const std::string K = b58(pool), K2 = b58(other), L = b58(lottery), M = b58(migration);
  const std::string M0 = b58(mint0), M1 = b58(mint1);
  const std::vector<Row> rows = {
      // Two-token and N-token pools.
      {{"pool", "swap", K, "0to1", "100"}, "vmr pool swap", true},
      {{"pool", "add-liquidity", K, "1", "1"}, "vmr pool add-liquidity", true},
      {{"pool", "remove-liquidity", K, "1"}, "vmr pool remove-liquidity", true},
      {{"pool", "update-fee", K, "30"}, "vmr pool update-fee", true},
      {{"pool", "withdraw-fee", K}, "vmr pool withdraw-fee", true},
      {{"pool", "pause", K}, "vmr pool pause", true},
      {{"pool", "create", M0, M1}, "vmr pool create", false},
      {{"pool", "create-wizard"}, "vmr pool create-wizard", false},
      {{"pool", "commit-amp", K}, "vmr pool commit-amp", true},
      {{"pool", "ramp-amp", K, "100", "86400"}, "vmr pool ramp-amp", true},
      {{"pool", "stop-ramp", K}, "vmr pool stop-ramp", true},
      {{"pool", "init-auth", K, K2}, "vmr pool init-auth", true},
      {{"pool", "complete-auth", K}, "vmr pool complete-auth", true},
      {{"pool", "cancel-auth", K}, "vmr pool cancel-auth", true},
      {{"pool", "set-circuit-breaker", K}, "vmr pool set-circuit-breaker", true},
      {{"pool", "reset-circuit-breaker", K}, "vmr pool reset-circuit-breaker", true},
      {{"pool", "set-rate-limit", K}, "vmr pool set-rate-limit", true},
      {{"pool", "set-oracle", K, K2}, "vmr pool set-oracle", true},
      {{"pool", "flash-loan", K, "--amount0", "1"}, "vmr pool flash-loan", true},
      {{"pool", "multihop", K + "," + K2, "100"}, "vmr pool multihop", true},
      {{"pool", "migration", K, "0to1", "100"}, "vmr pool migration", true},
      {{"pool", "create-n", M0, M1}, "vmr pool create-n", true},
      {{"pool", "swap-n", K, "0", "1", "5"}, "vmr pool swap-n", true},
      {{"pool", "add-liquidity-n", K, "1", "1"}, "vmr pool add-liquidity-n", true},
      {{"pool", "remove-liquidity-n", K, "1"}, "vmr pool remove-liquidity-n", true},
      {{"pool", "add-liquidity-single", K, "0", "5"}, "vmr pool add-liquidity-single", true},
      // Farms.
      {{"farm", "create", K, M0}, "vmr farm create", true},
      {{"farm", "stake", K2, "1"}, "vmr farm stake", true},
      {{"farm", "unstake", K2, "1"}, "vmr farm unstake", true},
      {{"farm", "claim", K2}, "vmr farm claim", true},
      {{"farm", "lock", K2, "1", "3600"}, "vmr farm lock", true},
      {{"farm", "claim-unlocked", K2}, "vmr farm claim-unlocked", true},
      {{"farm", "fund", K2, "1"}, "vmr farm fund", true},
      // Virtual pools.
      {{"vpool", "create", "Name", "SYM"}, "vmr vpool create", true},
      {{"vpool", "expand"}, "vmr vpool expand", false},
      {{"vpool", "buy", "0", "100"}, "vmr vpool buy", true},
      {{"vpool", "sell", "0", "100"}, "vmr vpool sell", true},
      {{"vpool", "graduate", "0"}, "vmr vpool graduate", true},
      {{"vpool", "claim", "0"}, "vmr vpool claim", true},
      {{"vpool", "flush", "0"}, "vmr vpool flush", true},
      {{"vpool", "claim-creator", "0"}, "vmr vpool claim-creator", true},
      {{"vpool", "finit", "0"}, "vmr vpool finit", true},
      {{"vpool", "farm-commit", "0"}, "vmr vpool farm-commit", true},
      {{"vpool", "farm-reveal", "0"}, "vmr vpool farm-reveal", true},
      {{"vpool", "init-global"}, "vmr vpool init-global", true},
      {{"vpool", "withdraw-fee"}, "vmr vpool withdraw-fee", false},
      {{"vpool", "init-pcfg"}, "vmr vpool init-pcfg", true},
      {{"vpool", "upd-pcfg", K, K, K, K}, "vmr vpool upd-pcfg", true},
      {{"vpool", "vestake", "0", "1", "60"}, "vmr vpool vestake", true},
      {{"vpool", "veunstake", "0"}, "vmr vpool veunstake", true},
      // Prediction markets and options.
      {{"market", "create", "Question"}, "vmr market create", true},
      {{"market", "resolve", "0", "1"}, "vmr market resolve", true},
      {{"market", "create-option", "Question"}, "vmr market create-option", true},
      {{"market", "resolve-option", "0"}, "vmr market resolve-option", true},
      // Lotteries: no dry run at all.
      {{"lottery", "create", K, "1000", "3600"}, "vmr lottery create", false},
      {{"lottery", "enter", L, "1"}, "vmr lottery enter", false},
      {{"lottery", "draw", L}, "vmr lottery draw", false},
      {{"lottery", "claim", L}, "vmr lottery claim", false},
      // Concentrated liquidity.
      {{"cl", "init", K}, "vmr cl init", true},
      {{"cl", "mint", K}, "vmr cl mint", true},
      {{"cl", "burn", K2}, "vmr cl burn", true},
      {{"cl", "collect", K2}, "vmr cl collect", true},
      {{"cl", "swap", K}, "vmr cl swap", true},
      // Governance.
      {{"gov", "propose", K}, "vmr gov propose", true},
      {{"gov", "vote", K2}, "vmr gov vote", true},
      {{"gov", "execute", K2}, "vmr gov execute", true},
      {{"gov", "cancel", K2}, "vmr gov cancel", true},
      // ML brains.
      {{"ml", "init", K}, "vmr ml init", true},
      {{"ml", "config", K2, K}, "vmr ml config", true},
      {{"ml", "train", K2}, "vmr ml train", true},
      {{"ml", "apply", K2, "hold"}, "vmr ml apply", true},
      // Order books.
      {{"orderbook", "init", K}, "vmr orderbook init", true},
      {{"orderbook", "place", K2}, "vmr orderbook place", true},
      {{"orderbook", "cancel", K2}, "vmr orderbook cancel", true},
      {{"orderbook", "fill", K2}, "vmr orderbook fill", true},
      // The pool registry.
      {{"registry", "init"}, "vmr registry init", true},
      {{"registry", "register", K}, "vmr registry register", true},
      {{"registry", "unregister", K}, "vmr registry unregister", true},
      {{"registry", "transfer-auth"}, "vmr registry transfer-auth", true},
      // Flash loans and routes.
      {{"flash", "borrow", K}, "vmr flash borrow", true},
      {{"route", "execute"}, "vmr route execute", true},
      // AI fees.
      {{"aifee", "init", K2, K}, "vmr aifee init", true},
      {{"aifee", "update", K2, K, "30"}, "vmr aifee update", true},
      {{"aifee", "config", K2, K, "1", "2"}, "vmr aifee config", true},
      // Migration pools: no dry run at all.
      {{"migrate", "create", M0, M1}, "vmr migrate create", false},
      {{"migrate", "deposit", M, "1"}, "vmr migrate deposit", false},
      {{"migrate", "swap", M, "1"}, "vmr migrate swap", false},
      {{"migrate", "claim", M}, "vmr migrate claim", false},
      {{"migrate", "pause", M}, "vmr migrate pause", false},
      {{"migrate", "unpause", M}, "vmr migrate unpause", false},
      {{"migrate", "close", M}, "vmr migrate close", false},
      {{"migrate", "auth-transfer", M, K2}, "vmr migrate auth-transfer", false},
      {{"migrate", "auth-complete", M}, "vmr migrate auth-complete", false},
      {{"migrate", "auth-cancel", M}, "vmr migrate auth-cancel", false},
      {{"migrate", "ref-init", M}, "vmr migrate ref-init", false},
      {{"migrate", "ref-claim", M}, "vmr migrate ref-claim", false},
      {{"migrate", "ext-create", M1}, "vmr migrate ext-create", false},
      {{"migrate", "seed-lp", M1}, "vmr migrate seed-lp", false},
      // Wallet transfers.
      {{"wallet", "send", K2, "0.1"}, "vmr wallet send", true},
      {{"wallet", "send-all", K2}, "vmr wallet send-all", true},
      {{"wallet", "claim", K2}, "vmr wallet claim", true},
      {{"wallet", "distribute", "0.1"}, "vmr wallet distribute", false},
      {{"wallet", "bundle", "create", "b", "2"}, "vmr wallet bundle create", false},
      {{"wallet", "bundle", "consolidate", "b"}, "vmr wallet bundle consolidate", false},
  };
  for (const Row& row : rows) {
    std::vector<std::string> unknown = row.words;
    unknown.push_back("--x");
    SCOPED_TRACE(args_trace(unknown));
    VmrRun r = run(unknown);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Error: unknown option '--x' for '" + row.name + "'\nerror: InvalidArgument\n");
    if (row.has_dry_run) continue;

    std::vector<std::string> dry = row.words;
    dry.push_back("--dry-run");
    SCOPED_TRACE(args_trace(dry));
    r = run(dry);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: '" + row.name +
                         "' has no --dry-run; nothing was sent\nerror: InvalidArgument\n");
  }
  // Nothing was signed, simulated or even read.
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  EXPECT_EQ(request_count(), 0u);
}

// A value option followed by another option stands without its value, and is refused before
// anything is read or signed: `--priority-fee --dry-run` must not send without the dry run. The
// global flags are held to the same rule.
TEST_F(SendingWordsCli, AValueOptionTakesNoOptionAsItsValue) {
  preload_targets();
  preload_user_tokens(lp_mint, 5'000);
  const std::string K = b58(pool), K2 = b58(other), L = b58(lottery);
  struct ValueRow {
    std::vector<std::string> words;
    std::string name;
    std::string option;
  };
  const std::vector<ValueRow> rows = {
      {{"pool", "remove-liquidity", K, "1000"}, "vmr pool remove-liquidity", "--priority-fee"},
      {{"pool", "remove-liquidity", K, "1000"}, "vmr pool remove-liquidity", "--keypair"},
      {{"pool", "swap", K, "0to1", "100"}, "vmr pool swap", "--slippage"},
      {{"pool", "add-liquidity-single", K, "0", "5"}, "vmr pool add-liquidity-single", "--min-lp"},
      {{"wallet", "send", K2, "0.1"}, "vmr wallet send", "--token"},
      {{"orderbook", "place", K2}, "vmr orderbook place", "--amount"},
      {{"registry", "unregister", K}, "vmr registry unregister", "--registry"},
      {{"ml", "config", K2, K}, "vmr ml config", "--w-tvl"},
      {{"aifee", "update", K2, K, "30"}, "vmr aifee update", "-k"},
      {{"lottery", "enter", L, "1"}, "vmr lottery enter", "--keypair"},
  };
  for (const ValueRow& row : rows) {
    for (const std::string follower : {"--dry-run", "-k", "--x"}) {
      std::vector<std::string> words = row.words;
      words.push_back(row.option);
      words.push_back(follower);
      SCOPED_TRACE(args_trace(words));
      VmrRun r = run(words);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "Error: option '" + row.option + "' for '" + row.name +
                           "' needs a value\nerror: InvalidArgument\n");
    }
  }
  const std::vector<std::vector<std::string>> global = {
      {"-k", "-n", "devnet", "pool", "remove-liquidity", K, "1000"},
      {"--keypair", "--verbose", "pool", "remove-liquidity", K, "1000"},
      {"--url", "--program-id", b58(default_program_id()), "pool", "remove-liquidity", K, "1000"},
      {"--priority-fee", "--dry-run", "pool", "remove-liquidity", K, "1000"},
  };
  for (const auto& words : global) {
    SCOPED_TRACE(args_trace(words));
    VmrRun r = run(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: option '" + words[0] + "' needs a value\nerror: MissingArgument\n");
  }
  // Nothing was signed, simulated or even read ...
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  EXPECT_EQ(request_count(), 0u);
  // ... where the same words with a value would have landed. A negative number is a value, which
  // the fee's own rule then refuses; a dry run after a fee still holds.
  VmrRun negative = run({"pool", "remove-liquidity", K, "1000", "--priority-fee", "-5"});
  EXPECT_EQ(negative.exit_code, 1);
  EXPECT_EQ(negative.err,
            "Error: Invalid value for --priority-fee: '-5'\nerror: InvalidArgument\n");
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  VmrRun dry = run({"pool", "remove-liquidity", K, "1000", "--priority-fee", "5", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(landed_instructions(node_.log(), true).empty());
  VmrRun sent = run({"pool", "remove-liquidity", K, "1000", "--priority-fee", "5"});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(landed_instructions(node_.log(), true).size(), 1u) << sent.err;
}

// A subcommand that sends takes every value it is given as typed, or refuses it by name before
// anything is read or signed: a number that does not read, or does not fit its field, is never
// sent as the field's default or as 0, a list's part is never dropped, a word of a list of words
// is never passed over, and an address option is never left out.
TEST_F(SendingWordsCli, EveryTypedValueIsTakenAsTypedOrRefused) {
  preload_targets();
  const std::string K = b58(pool), K2 = b58(other), M = b58(migration);
  const std::string M0 = b58(mint0), M1 = b58(mint1);
  const auto invalid = [](std::string_view option, std::string_view value) {
    return "Error: Invalid value for " + std::string(option) + ": '" + std::string(value) +
           "'\nerror: InvalidArgument\n";
  };
  struct Row {
    std::vector<std::string> words;  // the command's words; the option and its value follow
    std::string option;
    std::string value;
    std::string err = {};  // empty: invalid(option, value)
  };
  const std::string end = "--end";
  const std::vector<Row> rows = {
      // The fee after the command word, on every family that takes it; a route's and a migration
      // swap's fee is 32 bits wide.
      {{"pool", "remove-liquidity", K, "1000"}, "--priority-fee", "abc"},
      {{"pool", "add-liquidity-single", K, "0", "5"}, "--priority-fee", "1,000"},
      {{"pool", "update-fee", K, "30"}, "--priority-fee", "10k"},
      {{"pool", "swap-n", K, "0", "1", "5"}, "--priority-fee", "-5"},
      {{"pool", "multihop", K + "," + K2, "100"}, "--priority-fee", "4294967296"},
      {{"pool", "migration", K, "0to1", "100"}, "--priority-fee", "4294967296"},
      {{"farm", "stake", K2, "1"}, "--priority-fee", "abc"},
      {{"cl", "init", K}, "--priority-fee", "abc"},
      {{"gov", "execute", K2}, "--priority-fee", "abc"},
      {{"vpool", "graduate", "0"}, "--priority-fee", "abc"},
      // The pools' safety settings, each of its field's width.
      {{"pool", "set-circuit-breaker", K}, "--price-dev", "70000"},
      {{"pool", "set-circuit-breaker", K}, "--volume-mult", "abc"},
      {{"pool", "set-circuit-breaker", K}, "--cooldown", "-1"},
      {{"pool", "set-circuit-breaker", K}, "--auto-resume", "5m"},
      {{"pool", "set-rate-limit", K}, "--max-vol", "10k"},
      {{"pool", "set-rate-limit", K}, "--max-swaps", "4294967296"},
      {{"pool", "set-oracle", K, K2}, "--max-staleness", "5m"},
      {{"pool", "set-oracle", K, K2}, "--max-dev", "65536"},
      // A loan's amounts, a route's directions, a new pool's type.
      {{"pool", "flash-loan", K, "--amount1", "5"}, "--amount0", "abc"},
      {{"pool", "multihop", K + "," + K2, "100"}, "--directions", "0,x"},
      {{"pool", "multihop", K + "," + K2, "100"}, "--directions", "256"},
      {{"pool", "create", M0, M1}, "--type", "Stable"},
      // A migration pool's record.
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--type", "256"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--start", "now"},
      {{"migrate", "create", M0, M1}, "--end", "5m"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--param0", "-1"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--param4", "1e3"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--flags", "0x80"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--old-decimals", "256"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--new-decimals", "nine"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--ref-fee", "70000"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--ref-levels", "x"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--ref-decay", "100,x,0"},
      {{"migrate", "create", M0, M1, end, "9999999999"}, "--ref-decay", "1,2,3,4"},
      {{"migrate", "ext-create", M1}, "--daily-mig", "abc"},
      {{"migrate", "ext-create", M1}, "--daily-sol", "1.5"},
      {{"migrate", "ext-create", M1}, "--supply", "-1"},
      {{"migrate", "ext-create", M1}, "--tps", "10k"},
      {{"migrate", "ext-create", M1}, "--dust", ""},
      {{"migrate", "ext-create", M1}, "--split", "30,20,x"},
      {{"migrate", "ext-create", M1}, "--decay", "70000"},
      {{"migrate", "ext-create", M1}, "--cooldown", "1h"},
      {{"migrate", "ext-create", M1}, "--end", "abc"},
      // A virtual pool's guard, an order's side, a brain's accounts.
      {{"vpool", "buy", "0", "100"}, "--pool-id", "abc"},
      {{"vpool", "sell", "0", "100", "--min-out", "5"}, "--pool-id", "-1"},
      {{"orderbook", "place", K2, "--type", "buy", "--price", "1", "--amount", "1"},
       "--type",
       "sel"},
      {{"ml", "train", K2},
       "--pool",
       "0OIl",
       "Error: Invalid --pool address '<not an address: 4 characters>'\nerror: InvalidAddress\n"},
      {{"ml", "train", K2},
       "--lottery",
       "0OIl",
       "Error: Invalid --lottery address '<not an address: 4 characters>'\nerror: "
       "InvalidAddress\n"},
      {{"ml", "apply", K2, "hold"},
       "--pool",
       "0OIl",
       "Error: Invalid --pool address '<not an address: 4 characters>'\nerror: InvalidAddress\n"},
      // A scan that may send.
      {{"strategy", "scan", "--exec-best"}, "--amount", "10k"},
      {{"strategy", "scan", "--exec-best"}, "--min-profit", "abc"},
      {{"strategy", "scan", "--exec-best"}, "--threads", "256"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> words = row.words;
    words.insert(words.end(), {row.option, row.value});
    SCOPED_TRACE(args_trace(words));
    VmrRun r = run(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, row.err.empty() ? invalid(row.option, row.value) : row.err);
  }
  // Nothing was signed, simulated or even read ...
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  EXPECT_EQ(request_count(), 0u);
  // ... where the same values as typed are read and sent: a rate limit of 32 bits, a route fee of
  // 32 bits.
  VmrRun limited = run({"pool", "set-rate-limit", K, "--max-vol", "1_000", "--max-swaps",
                        "4294967295", "--priority-fee", "5"});
  EXPECT_EQ(limited.exit_code, 0) << limited.err;
  EXPECT_NE(limited.err.find("Max Volume: 1000\nMax Swaps:  4294967295\n"), std::string::npos)
      << limited.err;
  EXPECT_EQ(landed_instructions(node_.log(), true).size(), 1u) << limited.err;
}

// Every refusal names what it refused, on every scan: the global flags, the sending scans (rh's
// included), `config set`, `wallet --password`, `pool candles --ma`, and a global flag written
// after the subcommand word. Each exits 1, and nothing reaches the node or the service.
TEST_F(SendingWordsCli, EveryRefusalNamesWhatItRefused) {
  preload_targets();
  ServiceStandIn& service = ServiceStandIn::instance();
  const std::string K = b58(pool), K2 = b58(other), M = b58(migration);
  const std::string vp = "0x" + std::string(64, '1');
  const auto needs = [](std::string_view option, std::string_view command) {
    return "Error: option '" + std::string(option) + "' for '" + std::string(command) +
           "' needs a value\nerror: InvalidArgument\n";
  };
  const auto global_needs = [](std::string_view flag, std::string_view hint = {}) {
    std::string text = "Error: option '" + std::string(flag) + "' needs a value\n";
    if (!hint.empty())
      text += "  a path that begins with '-' is written " + std::string(hint) + "\n";
    return text + "error: MissingArgument\n";
  };
  const auto invalid = [](std::string_view option, std::string_view value,
                          std::string_view error = "InvalidArgument") {
    return "Error: Invalid value for " + std::string(option) + ": '" + std::string(value) +
           "'\nerror: " + std::string(error) + "\n";
  };
  const auto late_k = [](std::string_view command) {
    return "Error: '-k' is a global flag: put it before the command word, e.g. vmr -k key.json " +
           std::string(command) + "\nerror: InvalidArgument\n";
  };
  struct Refusal {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      // The global flags.
      {{"--keypair", "-user.json", "pool", "swap", K, "0to1", "100"},
       global_needs("--keypair", "./-user.json")},
      {{"-k", "-user.json", "pool", "swap", K, "0to1", "100"}, global_needs("-k", "./-user.json")},
      {{"-k"}, global_needs("-k")},
      {{"--program-id", "--verbose", "pool", "list"}, global_needs("--program-id")},
      {{"--url", "-x", "pool", "list"}, global_needs("--url")},
      {{"--priority-fee", "abc", "pool", "list"},
       invalid("--priority-fee", "abc", "InvalidCharacter")},
      {{"--compute-budget", "4294967296", "pool", "list"},
       invalid("--compute-budget", "4294967296", "Overflow")},
      // rh, on the shared sending scan.
      {{"rh", "send", "1", "--to", "--value", "5"}, needs("--to", "vmr rh send")},
      {{"rh", "send", "1", "--value", "-5"}, invalid("--value", "-5")},
      {{"rh", "send", "1", "--to", "0xabcd"}, invalid("--to", "0xabcd")},
      {{"rh", "send", "-1"}, invalid("<count>", "-1")},
      {{"rh", "send", "1", "--rpc"}, needs("--rpc", "vmr rh send")},
      {{"rh", "buy", vp, "5", "--decimals", "--dry-run"}, needs("--decimals", "vmr rh buy")},
      {{"rh", "buy", vp, "5", "--dry-run", "--min-out", "--rpc", "http://127.0.0.1:1"},
       needs("--min-out", "vmr rh buy")},
      {{"rh", "sell", vp, "5", "--dry-run", "--rpc"}, needs("--rpc", "vmr rh sell")},
      {{"rh", "sell", vp, "5", "--decimals", "x"}, invalid("--decimals", "x")},
      {{"rh", "create", "MyCoin", "MYC", "--quote", "0x12"}, invalid("--quote", "0x12")},
      {{"rh", "create", "MyCoin", "MYC", "--slope", "-1"}, invalid("--slope", "-1")},
      // A value --ma refused is not read again as a pool.
      {{"pool", "candles", K, "--ma", "0"}, invalid("--ma", "0")},
      {{"pool", "candles", K, "--ma", "abc"}, invalid("--ma", "abc")},
      // config set, config network.
      {{"config", "set", "rpc_url"},
       "Error: option 'rpc_url' for 'vmr config set' needs a value\nerror: MissingArgument\n"},
      {{"config", "set", "rpc_url=http://x"},
       "Error: 'vmr config set' takes the key and the value as two words: vmr config set rpc_url "
       "http://x\nerror: InvalidArgument\n"},
      {{"config", "network"},
       "Error: option 'network' for 'vmr config' needs a value\nerror: MissingArgument\n"},
      // The store's password.
      {{"wallet", "list", "--password"},
       "Error: option '--password' needs a value\nerror: InvalidArgument\n"},
      {{"wallet", "portfolio", "--password"},
       "Error: option '--password' needs a value\nerror: InvalidArgument\n"},
      // The global key-pair flag after the subcommand word, where the command reads only
      // --keypair.
      {{"pool", "swap", K, "0to1", "100", "-k", "key.json"}, late_k("pool swap")},
      {{"pool", "pause", K, "-k", "key.json"}, late_k("pool pause")},
      {{"farm", "stake", K2, "1", "-k", "key.json"}, late_k("farm stake")},
      {{"route", "execute", "-k", "key.json"}, late_k("route execute")},
      {{"market", "create", "Question", "-k", "key.json"}, late_k("market create")},
      {{"orderbook", "place", K2, "-k", "key.json"}, late_k("orderbook place")},
      {{"migrate", "deposit", M, "1", "-k", "key.json"}, late_k("migrate deposit")},
  };
  const std::map<std::string, std::string> env = {
      {"VELMOR_SERVICE_URL", service.url()},
      {"RH_PRIVATE_KEY", "0x" + std::string(63, '0') + "1"},
      {"HOME", make_temp_dir()}};
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(args_trace(refusal.words));
    VmrRun r = run(refusal.words, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, refusal.err);
  }
  // Nothing was signed, simulated or even read, by the node or the service ...
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  EXPECT_EQ(request_count(), 0u);
  EXPECT_TRUE(service.requests().empty());
  // ... where the same roads with their values reach them.
  VmrRun drawn = run({"pool", "candles", K, "--ma", "5"}, env);
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  EXPECT_GT(request_count(), 0u);
  VmrRun asked = run({"rh", "send", "1", "--value", "5", "--delay-ms", "0"}, env);
  EXPECT_FALSE(service.requests().empty()) << asked.err;
}

}  // namespace
}  // namespace vmr::testing
