// `vmr strategy scan` and `vmr strategy arb-check` as processes against the local node, the
// quote API answered by the product-service stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/discovery.hpp"
#include "support/node_log.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// The larger side of a skewed pool is 3/2 of this, 1,500,000,000,000. The reserves are 1000 times
// the default input of 1,000,000,000, yet the input still moves the price a little.
constexpr uint64_t kScanReserve = 1'000'000'000'000;

// Worked out by tests/cli/strategy_scan_profits.mjs, apart from the program. The pools are
// symmetric, so a cycle pays the same from whichever of its pools it starts.
constexpr uint64_t kTwoHopProfit = 310'885'109;
// Larger than the two-hop profit, so the triangle ranks first and is the route --exec-best takes.
constexpr uint64_t kTriangleProfit = 501'414'597;
// Profits for an input five times as large. Five times 310,885,109 would be 1,554,425,545; the
// result is lower because a larger swap moves the price further against itself.
constexpr uint64_t kTwoHopProfit5 = 1'536'526'073;
constexpr uint64_t kTriangleProfit5 = 2'474'106'726;

// preload_scan_pools stores a small market on the node, strategy runs the command, and route_block
// writes the text expected for a cycle. The starting pool of a printed cycle depends on the node's
// listing order, so listed_order asks the node for it and the expectations are built after the
// pools are stored.
class StrategyScanCli : public PoolTradeFixture {
 protected:
  // The rows in scan_pools are filled in by position, so the order of these fields must match
  // them.
  struct ScanPool {
    Pubkey address, mint0, mint1;
    uint64_t balance0, balance1, amp, fee_bps;
    Pubkey vault0, vault1;
  };

  const Pubkey kX = fixture_key(0xC0), kY = fixture_key(0xC1), kZ = fixture_key(0xC2),
               kW = fixture_key(0xC3), kV = fixture_key(0xC4);
  // Two pools of X/Y with Y dearer in the first; a fair pair Y/Z in both mint orders (both ways
  // lose on fees); a triangle Z -> W -> V -> Z paying 1.5 on each hop, its other way losing.
  std::vector<ScanPool> scan_pools() const {
    auto key = [](uint8_t i) { return fixture_key(i); };
    // These pools close six cycles: X/Y, Y/Z and the triangle, each in two directions. One
    // direction of X/Y and one of the triangle pay, hence "Tested 6 routes, found 2 profitable".
    // Other helpers pick rows by index (0 and 1 for the two-hop, 4 to 6 for the triangle), so new
    // rows belong at the end.
    return {
        {key(0xD1), kX, kY, kScanReserve, 3 * kScanReserve / 2, 1, 30, key(0xE1), key(0xF1)},
        {key(0xD2), kX, kY, 3 * kScanReserve / 2, kScanReserve, 1, 30, key(0xE2), key(0xF2)},
        {key(0xD3), kY, kZ, kScanReserve, kScanReserve, 100, 4, key(0xE3), key(0xF3)},
        {key(0xD4), kZ, kY, kScanReserve, kScanReserve, 100, 4, key(0xE4), key(0xF4)},
        {key(0xD5), kZ, kW, kScanReserve, 3 * kScanReserve / 2, 1, 30, key(0xE5), key(0xF5)},
        {key(0xD6), kW, kV, kScanReserve, 3 * kScanReserve / 2, 1, 30, key(0xE6), key(0xF6)},
        {key(0xD7), kV, kZ, kScanReserve, 3 * kScanReserve / 2, 1, 30, key(0xE7), key(0xF7)},
    };
  }

  // Not part of SetUp, because some tests need a node without these pools. A test that wants them
  // calls this before it asks for the listing order.
  void preload_scan_pools() {
    for (const ScanPool& p : scan_pools()) {
      PoolFields f = pool_fields();
      f.mint0 = p.mint0;
      f.mint1 = p.mint1;
      f.vault0 = p.vault0;
      f.vault1 = p.vault1;
      f.balance0 = p.balance0;
      f.balance1 = p.balance1;
      f.amp = p.amp;
      f.fee_bps = p.fee_bps;
      f.admin_fee = 50;
      preload_pool(f, p.address);
    }
  }

  // The pools in the order the node lists them, which is the order the scan indexes them in.
  std::vector<Pubkey> listed_order() {
    // Goes through the listing code with the filter set to all pool types, so that no pool is
    // missing from the order. A failed listing is recorded as a test failure and gives an empty
    // result.
    auto listed =
        fetch_all_pools(RpcClient{node_.url(), false}, default_program_id(), PoolTypeFilter::All);
    EXPECT_TRUE(listed.has_value());
    std::vector<Pubkey> out;
    if (listed) {
      for (const PoolListEntry& e : *listed) out.push_back(e.address);
    }
    return out;
  }

  // The printed block of a cycle (pools with their directions, in cycle order): it starts at
  // whichever of its pools the node lists first.
  std::string route_block(size_t rank, uint64_t profit, std::vector<std::pair<Pubkey, int>> cycle) {
    // Reads the order anew on each call. If the list came back empty, each pool would get index 0
    // and the cycle would keep the order it was passed in.
    const std::vector<Pubkey> order = listed_order();
    auto index = [&](const Pubkey& k) {
      return std::find(order.begin(), order.end(), k) - order.begin();
    };
    // Finds the cycle's pool that the node lists earliest. Rotating keeps the sequence of hops and
    // moves each direction along with its pool: if D7 is listed before D5 and D6, the cycle D5,
    // D6, D7 is printed as D7, D5, D6.
    const auto first = std::min_element(cycle.begin(), cycle.end(), [&](auto& a, auto& b) {
      return index(a.first) < index(b.first);
    });
    std::rotate(cycle.begin(), first, cycle.end());
    std::string text = "  #" + std::to_string(rank) + ": profit=" + std::to_string(profit) + " (" +
                       std::to_string(cycle.size()) + "-hop)\n";
    for (size_t j = 0; j < cycle.size(); ++j) {
      text += "    hop " + std::to_string(j + 1) + ": " + b58(cycle[j].first) +
              " dir=" + std::to_string(cycle[j].second) + "\n";
    }
    return text + "\n";
  }

  // Direction 0 swaps token 0 for token 1, so the three rows lead from Z to W, from W to V and
  // from V back to Z.
  std::vector<std::pair<Pubkey, int>> triangle() const {
    const auto p = scan_pools();
    return {{p[4].address, 0}, {p[5].address, 0}, {p[6].address, 0}};
  }
  // X to Y in the first pool, where Y is in larger supply, then Y back to X in the second, which
  // holds the mints in the same order and so needs direction 1.
  std::vector<std::pair<Pubkey, int>> two_hop() const {
    const auto p = scan_pools();
    return {{p[0].address, 0}, {p[1].address, 1}};
  }

  VmrRun strategy(const std::vector<std::string>& words, std::optional<std::string> input = "",
                  std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args = {"--rpc-url", node_.url(), "strategy"};
    args.insert(args.end(), words.begin(), words.end());
    // emplace keeps an entry that is already there, so a test can pass its own value for either
    // variable and override the default.
    env.emplace("VELMOR_KEYPAIR", keypair_path);
    env.emplace("VELMOR_JUPITER_QUOTE_URL", service_.url());
    return run_vmr_in_process(args, env, std::move(input));
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
};

// The ranking must come out the same for any thread count, so one expected text serves all the
// cases and only the printed count varies.
TEST_F(StrategyScanCli, RanksTheProfitableRoutesWithAnyThreadCount) {
  preload_scan_pools();
  const std::string ranking = route_block(1, kTriangleProfit, triangle()) +
                              route_block(2, kTwoHopProfit, two_hop()) +
                              "Tested 6 routes, found 2 profitable.\n";
  struct Case {
    std::vector<std::string> words;
    int threads;  // as printed
  };
  // The count is limited to 1 to 16, with 4 as the default: 0 becomes 1 and 99 becomes 16. A value
  // of 300 is not lowered to 16 but treated like the word "many", which gives the default. The
  // last case shows the same fallback for --amount and --min-profit.
  const std::vector<Case> cases = {
      {{"scan"}, 4},
      {{"scan", "--threads", "1"}, 1},
      {{"scan", "--threads", "16"}, 16},
      {{"scan", "--threads", "0"}, 1},
      {{"scan", "--threads", "99"}, 16},
      {{"scan", "--threads", "300"}, 4},
      {{"scan", "--threads", "many", "--amount", "x", "--min-profit", "y"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const VmrRun r = strategy(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole of standard error is compared, so an extra warning would fail too. For seven pools
    // the estimates 42 and 49 equal 7 x 6 and 7 x 7; they are larger than the 6 routes really
    // tested, since most combinations do not form a cycle.
    EXPECT_EQ(r.err,
              "Scanning for arb opportunities...\n  Network: mainnet\n"
              "  Amount:  1000000000\n  Threads: " +
                  std::to_string(c.threads) +
                  "\n\nFound 7 pools.\n"
                  "Testing: ~42 2-hop + ~49 3-hop routes (" +
                  std::to_string(c.threads) + " threads)...\n\n" + ranking);
  }
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

TEST_F(StrategyScanCli, AmountAndMinimumProfit) {
  preload_scan_pools();
  // Three threads again make no difference to the order. The larger input changes the profits but
  // not which routes pay.
  const VmrRun bigger = strategy({"scan", "-a", "5000000000", "--threads", "3"});
  EXPECT_EQ(bigger.exit_code, 0) << bigger.err;
  EXPECT_TRUE(bigger.err.contains("  Amount:  5000000000\n")) << bigger.err;
  EXPECT_TRUE(bigger.err.ends_with(route_block(1, kTriangleProfit5, triangle()) +
                                   route_block(2, kTwoHopProfit5, two_hop()) +
                                   "Tested 6 routes, found 2 profitable.\n"))
      << bigger.err;

  // The minimum is exclusive: the two-hop route's own profit leaves it out.
  const VmrRun fewer = strategy({"scan", "--min-profit", std::to_string(kTwoHopProfit)});
  EXPECT_EQ(fewer.exit_code, 0) << fewer.err;
  EXPECT_TRUE(fewer.err.ends_with(route_block(1, kTriangleProfit, triangle()) +
                                  "Tested 6 routes, found 1 profitable.\n"))
      << fewer.err;
}

TEST_F(StrategyScanCli, NoPools) {
  // With no route to execute, --exec-best has nothing to confirm: the output ends with the count
  // and the exit code stays 0.
  const VmrRun r = strategy({"scan", "--exec-best"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("\n\nFound 0 pools.\nTesting: ~0 2-hop + ~0 3-hop routes (4 "
                      "threads)...\n\nTested 0 routes, found 0 profitable.\n"))
      << r.err;
}

TEST_F(StrategyScanCli, ListingFailureStopsTheScan) {
  // The fault is set for ten calls, so a listing that is tried again fails as well. The command
  // must report this as a network error and not as a market with zero pools.
  node_.admin("faults", R"({"method":"getProgramAccounts","count":10,"status":500,"body":"down"})");
  const VmrRun r = strategy({"scan"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(r.err.ends_with("  Threads: 4\n\nFailed to fetch pools.\nerror: NetworkError\n"))
      << r.err;
}

// --exec-best: the best route (the triangle) as one rtexec instruction, sent only on "y".
TEST_F(StrategyScanCli, ExecBestSendsTheTopRouteAfterConfirmation) {
  preload_scan_pools();
  const auto pools = scan_pools();
  const std::vector<Pubkey> order = listed_order();
  // The triangle's hops in the order the route takes them.
  std::vector<size_t> hops = {4, 5, 6};
  // The same rule as in route_block, applied to row numbers so that the vaults and mints can be
  // looked up afterwards.
  auto index = [&](size_t i) {
    return std::find(order.begin(), order.end(), pools[i].address) - order.begin();
  };
  std::rotate(hops.begin(),
              std::min_element(hops.begin(), hops.end(),
                               [&](size_t a, size_t b) { return index(a) < index(b); }),
              hops.end());
  std::vector<LoggedAccount> accounts;
  // Each hop has direction 0, so vault0 is paid into and vault1 paid out of. Three hops fill the
  // first nine places, with the pools at slots 0, 3 and 6.
  for (size_t i : hops) {
    accounts.push_back({b58(pools[i].address), "w"});
    accounts.push_back({b58(pools[i].vault0), "w"});
    accounts.push_back({b58(pools[i].vault1), "w"});
  }
  // The loan's token is the first hop's input and the cycle's output.
  const Pubkey token = pools[hops[0]].mint0;
  // Listed twice on purpose: the instruction has one place for the source and one for the
  // destination, and in a cycle both are the same token account. With the user and the Token
  // program this makes 9 + 2 + 2 = 13 accounts.
  accounts.push_back({b58(ata(token)), "w"});
  accounts.push_back({b58(ata(token)), "w"});
  accounts.push_back({b58(user), "sw"});
  accounts.push_back({token_program, "-"});
  // The minimum output is half the simulated profit, rounded down: 501,414,597 / 2 gives
  // 250,707,298. Six ops follow: the borrow with 3 bytes, three swaps with 4 each, then two
  // closing ops with 1 and 9. Together with the 25 bytes before them that is 50, the size printed
  // in the prompt.
  const std::string data = "0000636578657472" + le_hex(1'000'000'000) +
                           le_hex(kTriangleProfit / 2) + "06" + "900000" + "01000000" + "01000003" +
                           "01000006" + "91" + "40" + le_hex(0);

  // The declined run has to come first. Both runs share one transaction log, and the check that it
  // is empty would fail after the accepted run.
  const VmrRun no = strategy({"scan", "--exec-best"}, "n\n");
  EXPECT_EQ(no.exit_code, 0) << no.err;
  EXPECT_TRUE(no.err.contains(
      "Tested 6 routes, found 2 profitable.\n\n--exec-best: executing top "
      "route (profit=" +
      std::to_string(kTriangleProfit) + ", 3-hop)...\nStrategy: total_in=1000000000 min_out=" +
      std::to_string(kTriangleProfit / 2) + " n_ops=6 mode=exec\n  op 1: F_BORROW slot=0 dir=0\n"))
      << no.err;
  EXPECT_TRUE(
      no.err.ends_with("\nAccounts: 13, IX: 50 bytes, Network: mainnet\n"
                       "Send this transaction? [y/N] Cancelled.\n"))
      << no.err;
  EXPECT_TRUE(parse_node_log(node_.log()).empty());

  const VmrRun yes = strategy({"scan", "--exec-best"}, "y\n");
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_TRUE(yes.err.contains("Send this transaction? [y/N] Sending...\n")) << yes.err;
  // Both scans meet the same pools and the same listing order, so the accounts and data prepared
  // above hold for the transaction as well.
  const auto sent = landed_instructions(node_.log(), true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].program, program);
  EXPECT_EQ(sent[0].accounts, accounts);
  EXPECT_EQ(sent[0].data, data);
}

// A hop that cannot be read again before signing stops the command: nothing is signed that was
// not simulated.
TEST_F(StrategyScanCli, ExecBestRefusesAnUnreadableHop) {
  preload_scan_pools();
  struct Case {
    const char* name;
    std::string fault;
    std::string line;
  };
  // The faults hit getAccountInfo alone. The scan gets its pools through getProgramAccounts, so it
  // still finds the triangle, and the failure comes when the first hop is read again.
  const Case cases[] = {
      {"gone", R"({"method":"getAccountInfo","result":{"context":{"slot":1},"value":null}})",
       "Error: Pool not found\n"},
      {"read fails", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})",
       "Error: Failed to fetch pool: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.admin("faults", c.fault);
    // The input would confirm, so it is the failed read and not the answer that keeps the
    // transaction from being sent.
    const VmrRun r = strategy({"scan", "--exec-best"}, "y\n");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.err.contains(c.line)) << r.err;
    EXPECT_TRUE(
        r.err.ends_with("Error: hop 1 cannot be read; nothing was sent.\n"
                        "error: CommandFailed\n"))
        << r.err;
    EXPECT_FALSE(r.err.contains("Send this transaction?"));
    EXPECT_TRUE(parse_node_log(node_.log()).empty());
  }
}

TEST_F(StrategyScanCli, ExecBestNeedsAKeypair) {
  preload_scan_pools();
  // Calls run_vmr directly because the strategy helper adds VELMOR_KEYPAIR to the environment, and
  // this test needs a run without a key.
  std::vector<std::string> args = {"--rpc-url", node_.url(), "strategy", "scan", "--exec-best"};
  const VmrRun none = run_vmr(args, {}, "y\n");
  EXPECT_EQ(none.exit_code, 1) << none.err;
  EXPECT_TRUE(none.err.ends_with("Error: No keypair. Set VELMOR_KEYPAIR.\nerror: CommandFailed\n"))
      << none.err;
  // Reuses the same command with a key file that cannot be loaded. The message differs from the
  // one for no key at all, but the exit code is the same.
  args.insert(args.end(), {"-k", "/nonexistent/id.json"});
  const VmrRun bad = run_vmr(args, {}, "y\n");
  EXPECT_EQ(bad.exit_code, 1) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("Failed to load keypair.\nerror: CommandFailed\n")) << bad.err;
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

// ---- arb-check

class StrategyArbCheckCli : public StrategyScanCli {
 protected:
  // Adds two pools to the base setup: one with a 30 bps fee for the price comparison, and one
  // without token 0, which has no usable price. The second keeps the fixture's own fee, printed as
  // 4 bps.
  void SetUp() override {
    StrategyScanCli::SetUp();
    PoolFields f = pool_fields();
    f.fee_bps = 30;
    preload_pool(f, pool);  // 1e9 token 0 against 2e9 token 1: spot 2,000,000
    PoolFields empty = pool_fields();
    empty.balance0 = 0;
    preload_pool(empty, empty_pool);
  }

  std::string pool_text() const { return b58(pool); }
  // The exact text up to the quote, which is the same whatever the service answers. The 100000000
  // is the input used when --amount is not given.
  std::string head() const {
    return "Fetching pool " + pool_text() + "...\n  slot 0: " + pool_text() +
           " (bal0=1000000000 bal1=2000000000 amp=100 fee=30bps)\n\n=== ARB CHECK: " +
           b58(mint0).substr(0, 8) + "/" + b58(mint1).substr(0, 8) +
           " ===\n\nVelmor pool balances:\n  Token0: 1000000000 raw\n  Token1: 2000000000 raw\n"
           "  Spot price (t1/t0 * 1e6): 2000000\n  Fee: 30 bps\n\n"
           "Fetching Jupiter quote (100000000 t0 → t1)...\n";
  }
  // The closing notice, printed after a failed quote as well. Only the token 0 reserve can be
  // varied, for the pool that has none; token 1 stays at 2000000000.
  std::string funding(uint64_t reserve0 = 1'000'000'000) const {
    return "=== FUNDING REQUIRED ===\n  Input token (" + b58(mint0).substr(0, 8) +
           "): need tokens + wallet SOL for fees\n  Output token (" + b58(mint1).substr(0, 8) +
           "): ATA will be created if missing\n  Pool liquidity: t0=" + std::to_string(reserve0) +
           " t1=2000000000\n  Min wallet SOL for fees: ~0.005 SOL\n";
  }

  // EmptyReserveAndThinPool later stores a second pool at this address, so the name fits only
  // until then.
  const Pubkey empty_pool = fixture_key(0xDA);
};

// Scripts one answer per case and compares the complete output: the head, the part that depends on
// the quote, the funding notice and, if the check was not done, an error line.
TEST_F(StrategyArbCheckCli, ComparesThePoolWithTheQuote) {
  const std::string jup_out = "Jupiter out for 100000000 t0: ";
  const std::string no_route =
      " (no route for this token pair)\nThese tokens may not have Jupiter liquidity. Try "
      "SOL/USDC or USDC/USDT.\n\n";
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string middle;  // between the head and the funding notice
    int exit_code = 0;   // without a quote the check was not done
    std::string error = {};
  };
  // Take the quote of 210000000 for 100000000: the price is 2100000 against the pool's 2000000, a
  // spread of 500 bps. Less the 30 bps fee, 470 remain, or 4700000 units on the input. The
  // suggested --min-out is the quote less 1%, 207900000. The spread is measured against the lower
  // price, so 1500000 against 2000000 gives 3333 bps and not 2500.
  const std::vector<Case> cases = {
      {"35 bps against a 30 bps fee",
       {.path = "/v6/quote", .body = R"({"outAmount":"200700000","otherAmountThreshold":"1"})"},
       jup_out + "200700000 t1\nJupiter price (t1/t0 * 1e6): 2007000\n\n=== SPREAD ANALYSIS ===\n"
                 "  Spread:        35 bps (0.35%)\n  Fee cost:      30 bps\n"
                 "  Net profit:    -5 bps\n\nNo arb opportunity (spread 35 bps < fee 30 bps)\n\n"},
      {"an opportunity, the amount a number",
       {.path = "/v6/quote", .body = R"({"outAmount":210000000})"},
       jup_out +
           "210000000 t1\nJupiter price (t1/t0 * 1e6): 2100000\n\n=== SPREAD ANALYSIS ===\n"
           "  Spread:        500 bps (5.00%)\n  Fee cost:      30 bps\n"
           "  Net profit:    +470 bps\n\nARB OPPORTUNITY DETECTED\n"
           "  Direction: BUY on Velmor, SELL on Jupiter\n"
           "  Est. profit at 100000000 input: ~4700000 t1 units\n\nExecute:\n"
           "  vmr strategy exec --preset cross-dex --pool " +
           b58(pool) + " --amount 100000000 --min-out 207900000\n\n"},
      {"Jupiter cheaper",
       {.path = "/v6/quote", .body = R"({"outAmount":"150000000"})"},
       jup_out +
           "150000000 t1\nJupiter price (t1/t0 * 1e6): 1500000\n\n=== SPREAD ANALYSIS ===\n"
           "  Spread:        3333 bps (33.33%)\n  Fee cost:      30 bps\n"
           "  Net profit:    +3303 bps\n\nARB OPPORTUNITY DETECTED\n"
           "  Direction: BUY on Jupiter, SELL on Velmor\n"
           "  Est. profit at 100000000 input: ~33030000 t1 units\n\nExecute:\n"
           "  vmr strategy exec --preset cross-dex --pool " +
           b58(pool) + " --amount 100000000 --min-out 148500000\n\n"},
      // Nothing to compare: the check was not done.
      {"a zero quote",
       {.path = "/v6/quote", .body = R"({"outAmount":"0"})"},
       jup_out + "0 t1\nJupiter price (t1/t0 * 1e6): 0\n\nCannot compute spread (zero price)\n",
       1,
       "CommandFailed"},
      {"no outAmount",
       {.path = "/v6/quote", .body = R"({"error":"\u001b[2Jno route"})"},
       "Jupiter quote failed: error.NoOutAmount" + no_route,
       1,
       "NoOutAmount"},
      {"outAmount not a number",
       {.path = "/v6/quote", .body = R"({"outAmount":"12x"})"},
       "Jupiter quote failed: error.JsonParse" + no_route,
       1,
       "JsonParse"},
      {"not JSON",
       {.path = "/v6/quote", .body = "<html>", .content_type = "text/html"},
       "Jupiter quote failed: error.JsonParse" + no_route,
       1,
       "JsonParse"},
      {"HTTP 500",
       {.path = "/v6/quote", .status = 500, .body = R"({"outAmount":"1"})"},
       "Jupiter quote failed: error.HttpError\n\n",
       2,
       "HttpError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the recorded requests and earlier replies, so that the count of one below belongs to
    // this case.
    service_.reset();
    service_.script(c.reply);
    const VmrRun r = strategy({"arb-check", "--pool", pool_text()});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The error body of the "no outAmount" case holds an escape sequence. Comparing the full text
    // shows that nothing from that body reaches the terminal.
    EXPECT_EQ(r.err,
              head() + c.middle + funding() + (c.error.empty() ? "" : "error: " + c.error + "\n"));
    const auto requests = service_.requests();
    // Exactly one request is allowed even for HTTP 500, so a failed quote is not asked for again.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Token 0 is the input and token 1 the output, the same way round as the pool's spot price;
    // swapped mints would give the inverse price.
    EXPECT_EQ(requests[0].path, "/v6/quote?inputMint=" + b58(mint0) + "&outputMint=" + b58(mint1) +
                                    "&amount=100000000&slippageBps=50");
  }
}

TEST_F(StrategyArbCheckCli, QuoteServiceUnreachable) {
  // Overrides the quote URL with a local port where no service is expected to answer. The command
  // names the host it could not reach, still prints the funding notice and exits with 2.
  const VmrRun r = strategy({"arb-check", "--pool", pool_text()}, "",
                            {{"VELMOR_JUPITER_QUOTE_URL", "http://127.0.0.1:1"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, head() +
                       "Jupiter quote failed: network unreachable (DNS/connection error)\n"
                       "Cannot reach 127.0.0.1 from this host.\n"
                       "Run from a machine with external internet access to compare prices.\n\n" +
                       funding() + "error: CurlFailed\n");
}

TEST_F(StrategyArbCheckCli, EmptyReserveAndThinPool) {
  // Two replies, one for each of the two runs in this test.
  service_.script({.path = "/v6/quote", .body = R"({"outAmount":"200000000"})", .count = 2});
  const VmrRun r = strategy({"arb-check", "--pool", b58(empty_pool)});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(
      r.err.contains("  Token0: 0 raw\n  Token1: 2000000000 raw\n"
                     "  Spot price (t1/t0 * 1e6): 0\n  Fee: 4 bps\n"))
      << r.err;
  // The quote is fine here at 2000000, but the pool's own price is 0 for lack of token 0. A ratio
  // to zero has no meaning, so the command reports that and fails.
  EXPECT_TRUE(
      r.err.ends_with("Jupiter price (t1/t0 * 1e6): 2000000\n\n"
                      "Cannot compute spread (zero price)\n" +
                      funding(0) + "error: CommandFailed\n"))
      << r.err;

  // A pool of one token unit against two, at the quote's price: no spread, and thin.
  PoolFields thin = pool_fields();
  // The price is 200000 x 1000000 / 100000 = 2000000, equal to the quote, so the spread is 0 and
  // what sets this pool apart is its small reserves.
  thin.balance0 = 100'000;
  thin.balance1 = 200'000;
  // Replaces the account at the same address, so it must come after the run that needs the empty
  // pool.
  preload_pool(thin, empty_pool);
  const VmrRun t = strategy({"arb-check", "--pool", b58(empty_pool)});
  EXPECT_TRUE(
      t.err.contains("No arb opportunity (spread 0 bps < fee 4 bps)\n\n"
                     "Pool is thin. Seeding with liquidity at market rate will create arb "
                     "opportunity.\n  vmr pool add-liq " +
                     b58(empty_pool) + " --amount <n>\n\n=== FUNDING REQUIRED ===\n"))
      << t.err;
}

TEST_F(StrategyArbCheckCli, RefusalsBeforeTheQuote) {
  const std::string usage = "Usage: vmr strategy arb-check --pool <addr> [--amount <n>]\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int exit_code;
    std::string err;
  };
  const Pubkey missing = fixture_key(0xDB);
  // An amount of 0 is treated like a missing option and prints the usage. An address without an
  // account gets as far as the fetch and ends with exit code 3 instead of 1.
  const std::vector<Case> cases = {
      {"no pool", {"arb-check", "--amount", "5"}, 1, usage + "error: InvalidArgument\n"},
      {"an amount of 0",
       {"arb-check", "--pool", pool_text(), "--amount", "0"},
       1,
       usage + "error: InvalidArgument\n"},
      {"no account there",
       {"arb-check", "--pool", b58(missing)},
       3,
       "Fetching pool " + b58(missing) + "...\n  Account not found: " + b58(missing) +
           "\nError: could not fetch pool\nerror: AccountNotFound\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VmrRun r = strategy(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
  }
  // None of the refusals may cost a call to the quote service, and one check after the loop covers
  // the three cases.
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace vmr::testing
