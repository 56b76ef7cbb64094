// `vmr flash borrow` and `vmr route execute` against the local node: what is recorded, what is
// printed, and the exit code, for sends, dry runs, scripted protocol errors and every refusal.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Checks the flash borrow and the multi-hop route from typed words to recorded instruction. The
// fixture loads up to three pools that form a chain of tokens, each case runs one command on a
// freshly reset node, and the test then compares printed text, exit status and the node's log.
// Because the log is shared by the whole test, loops must reset the node and load the accounts
// again before each run. Refusals must leave neither a send nor a simulation behind; scripted
// program errors must end with status 3.
constexpr std::string_view kFlashLoanTag = "616f6c6873616c66";
constexpr std::string_view kMultihopTag = "706f6869746c756d";

// Follows the error when --pools or --directions is missing. A missing --amount is reported
// without it.
const std::string kRouteUsageLine =
    "Usage: vmr route execute --pools pool1,pool2 --directions 0to1,0to1 --amount <n>\n";
// Must directly follow the fee estimate in the preview, with kFlashNote right behind it; the
// borrow test compares the three as one run of text.
const std::string kFlashWarning =
    "\n⚠️  WARNING: Flash loans require repayment in the same transaction!\n"
    "This command only initiates the loan. You must handle repayment via CPI.\n\n";
// The note announces error 6000, yet the plain borrow test succeeds: the local node answers with
// that error when a test scripts it and not by itself.
const std::string kFlashNote =
    "Note: flash loans are disabled in the deployed program since velmor.c 121f5986 (C22: a "
    "borrow\n"
    "      did not have to be repaid). Expect program error 6000, which the error table names\n"
    "      \"pool is paused\": here it means the flashloan instruction is turned off, not this "
    "pool.\n";

// Builds on the pool fixture and adds what a route needs: further pools whose tokens link up with
// the standard one, and shorthands for the expected flash-loan instruction and for an empty log.
class FlashRouteCli : public PoolTradeFixture {
 protected:
  // Route pools beside the standard one: pool2 (mint1 -> mint2) and pool3 (mint2 -> mint3).
  const Pubkey pool2 = fixture_key(0xB5), pool3 = fixture_key(0xC5);
  const Pubkey mint2 = fixture_key(0xB1), vault2a = fixture_key(0xB3), vault2b = fixture_key(0xB4);
  const Pubkey mint3 = fixture_key(0xC1), vault3a = fixture_key(0xC3), vault3b = fixture_key(0xC4);

  // Each pool's mint0 is the mint1 of the pool before it, so 0to1 on all three leads from mint0 to
  // mint3. One set of fields is changed step by step; whatever is not overwritten, such as the
  // balances, stays equal in the three pools.
  void preload_route_pools() {
    preload_pool(pool_fields(), pool);
    PoolFields f = pool_fields();
    f.mint0 = mint1, f.mint1 = mint2, f.vault0 = vault2a, f.vault1 = vault2b;
    preload_pool(f, pool2);
    f.mint0 = mint2, f.mint1 = mint3, f.vault0 = vault3a, f.vault1 = vault3b;
    preload_pool(f, pool3);
  }

  // Runs `vmr --rpc-url <node> <words...>`, with the signer configured unless told otherwise.
  VmrRun run(const std::vector<std::string>& words, bool with_keypair = true) {
    // No family name is passed, so the words must begin with "flash" or "route" themselves. That
    // lets one fixture serve both commands.
    return run_family("", words, with_keypair);
  }
  // Both amounts are written even when one is 0, so the data is 24 bytes long whichever token is
  // borrowed.
  std::string flash_ix_data(uint64_t amount0, uint64_t amount1) const {
    return std::string(kFlashLoanTag) + le_hex(amount0) + le_hex(amount1);
  }
  // Both vaults and both of the user's token accounts are listed even if a single token is
  // borrowed; the list does not depend on the amounts.
  std::vector<std::string> flash_accounts() const {
    return {b58(pool),       b58(vault0), b58(vault1),  b58(ata(mint0)),
            b58(ata(mint1)), b58(user),   token_program};
  }
  // Looks at what the node has logged since its last reset, so a successful run earlier in the
  // same test would make it fail. Simulations count too: a refusal must come before the
  // pre-flight. Account reads are allowed.
  void expect_nothing_sent() {
    EXPECT_TRUE(recorded("send").empty());
    EXPECT_TRUE(recorded("simulate").empty());
  }
  // Makes an account read come back as an RPC error instead of data. Call it immediately before
  // the run that should meet the error, after any reset.
  void fail_next_read() {
    node_.admin("faults",
                R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"busy"}})");
  }
};

// Each case gives the words, the complete expected transaction and the fee estimate. The estimate
// measures the loan against both reserves together: 60,000,000 of 3,000,000,000 is 2%, and 11 bps
// of the loan is 66,000 tokens. For a loan of 500, 9 bps is 0.45, shown as 0.
TEST_F(FlashRouteCli, BorrowPreviewsEstimatesWarnsAndSends) {
  preload_standard_pool(pool_fields());  // reserves 1e9 + 2e9
  struct Case {
    std::vector<std::string> words;
    std::vector<RecordedIx> expected;
    std::string estimate;
  };
  const std::vector<Case> cases = {
      // Only --amount1: amount0 is 0. A priority fee brings the compute budget along.
      {{"flash", "borrow", b58(pool), "--amount1", "500", "--priority-fee", "7"},
       {cu_limit_ix(400'000), cu_price_ix(7), {program, flash_accounts(), flash_ix_data(0, 500)}},
       "Estimated fee: ~9 bps (0 tokens)\n"},
      // A fee of 0 is none; later repetitions win; 2% of the reserves costs 11 bps.
      {{"flash", "borrow", b58(pool), "--amount0", "1", "--amount0", "60000000", "--priority-fee",
        "0"},
       {{program, flash_accounts(), flash_ix_data(60'000'000, 0)}},
       "Estimated fee: ~11 bps (66000 tokens)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    // Each case expects exactly one recorded transaction, so the log of the case before must go.
    // The reset takes the accounts with it, hence SetUp and the pool again.
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    VmrRun r = run(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Picks the amount lines by the data of the last instruction, since compute-budget
    // instructions may stand in front of it.
    const std::string amounts = c.expected.back().data == flash_ix_data(0, 500)
                                    ? "Amount0:  0 (token0)\nAmount1:  500 (token1)\n"
                                    : "Amount0:  60000000 (token0)\nAmount1:  0 (token1)\n";
    // Fixes the order of preview, estimate, warning and note from the first character on. What the
    // command prints after sending is left open.
    EXPECT_TRUE(r.err.starts_with("\n=== FLASH LOAN ===\nPool:     " + b58(pool) + "\n" + amounts +
                                  c.estimate + kFlashWarning + kFlashNote))
        << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    // Compares the whole transaction, so the second case also proves that a priority fee of 0 adds
    // no compute-budget instructions.
    EXPECT_EQ(sent[0], c.expected);
  }
}

// Here the complete error output is compared, not a fragment, so a preview printed before a
// refusal would fail the case. The absent key is not loaded at all; the other one is loaded with
// bytes that are no pool.
TEST_F(FlashRouteCli, BorrowRefusals) {
  const Pubkey absent = fixture_key(0xAF), not_pool = fixture_key(0xAE);
  struct Case {
    std::vector<std::string> words;
    // False runs the command without the configured signer. It stays true in the row with a
    // nonexistent keypair file, which shows that an explicit --keypair is not replaced by the
    // configured one.
    bool with_keypair;
    int exit_code;
    std::string err;
  };
  const std::string p = b58(pool);
  // The rows run from missing words through bad values to accounts. "0OIl" consists of the four
  // characters Base58 leaves out. An amount of 0 counts as none given, so it gets the same message
  // as leaving out both options.
  const std::vector<Case> cases = {
      {{"borrow"},
       true,
       1,
       "Error: Pool address required\nUsage: vmr flash borrow <pool> --amount0 <n> --amount1 "
       "<n>\nerror: MissingArgument\n"},
      {{"borrow", "0OIl", "--amount0", "5"},
       true,
       1,
       "Error: Invalid pool address\nerror: InvalidAddress\n"},
      {{"borrow", p, "--amount0", "5x"},
       true,
       1,
       "Error: Invalid amount0 value\nerror: InvalidArgument\n"},
      // Refused where it stands, whatever a later occurrence says.
      {{"borrow", p, "--amount1", "-5", "--amount1", "5"},
       true,
       1,
       "Error: Invalid amount1 value\nerror: InvalidArgument\n"},
      {{"borrow", p, "--amount0", "5", "--priority-fee", "fast"},
       true,
       1,
       "Error: Invalid priority fee\nerror: InvalidArgument\n"},
      {{"borrow", p, "--amount0", "0"},
       true,
       1,
       "Error: Must specify at least one amount (--amount0 or --amount1)\nerror: "
       "InvalidArgument\n"},
      // A word the subcommand does not know stops it before the pool is read.
      {{"borrow", p, "ignored", "--amount1", "500"},
       true,
       1,
       "Error: unexpected word 'ignored' for 'vmr flash borrow'\nerror: InvalidArgument\n"},
      {{"borrow", p, "--amount1", "500", "--receiver", "R"},
       true,
       1,
       "Error: unknown option '--receiver' for 'vmr flash borrow'\nerror: InvalidArgument\n"},
      {{"borrow", p, "--amount0", "5"},
       false,
       1,
       "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR\nerror: "
       "InvalidArgument\n"},
      {{"borrow", p, "--amount0", "5", "--keypair", "/nonexistent/k.json"},
       true,
       1,
       "Error opening keypair file '/nonexistent/k.json': error.FileNotFound\n"
       "Error loading keypair: error.FileNotFound\nerror: CommandFailed\n"},
      {{"borrow", b58(absent), "--amount0", "5"},
       true,
       1,
       "Error: Pool account not found\nerror: InvalidArgument\n"},
      {{"borrow", b58(not_pool), "--amount0", "5"},
       true,
       1,
       "Error: Failed to parse pool data\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    // The owner is the right program, so what is refused is the content: 1024 bytes of 7 do not
    // parse as a pool.
    preload(not_pool, default_program_id(), std::vector<uint8_t>(1024, 7));
    std::vector<std::string> words = {"flash"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    VmrRun r = run(words, c.with_keypair);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_sent();
  }
  // The pool is still loaded from the last case, so the scripted error is the sole reason for this
  // run to fail. It ends with status 2, while a pool that does not exist ends with 1.
  fail_next_read();
  VmrRun r = run({"flash", "borrow", p, "--amount0", "5"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.err.starts_with("Error fetching pool: error.")) << r.err;
  expect_nothing_sent();
}

// The lists are typed with a space after some commas, and the pieces must still be read as
// addresses and directions. The deadline depends on the clock, so the data is checked in parts
// instead of as one string.
TEST_F(FlashRouteCli, RouteSendsEveryHopWithAMinuteToLand) {
  preload_route_pools();
  // Clock readings before and after the run enclose the moment at which the command computes its
  // deadline, however long the run takes.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  VmrRun r = run({"route", "execute", "--pools", b58(pool) + ", " + b58(pool2) + "," + b58(pool3),
                  "--directions", "0to1, 0to1,0to1", "--amount", "1000", "--min-out", "7",
                  "--priority-fee", "3"});
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Stops at "Expected: " because the quoted output is not what this test fixes.
  EXPECT_TRUE(
      r.err.starts_with("\n=== MULTI-HOP ROUTE ===\nHops:     3\nInput:    1000\nExpected: "))
      << r.err;
  // The minimum is the user's 7, but the default slippage of 0.5% is still printed beside it.
  // Pools are numbered from 1 in the order typed.
  EXPECT_NE(r.err.find("\nMin out:  7 (slippage: 0.5%)\n"
                       "Route:    Pool1(0→1) → Pool2(0→1) → Pool3(0→1)\n\n"),
            std::string::npos)
      << r.err;
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u) << r.err;
  // Three hops are still one route instruction; the other two are the compute-unit limit and
  // price, which must come first.
  ASSERT_EQ(sent[0].size(), 3u);
  EXPECT_EQ(sent[0][0], cu_limit_ix(600'000));
  EXPECT_EQ(sent[0][1], cu_price_ix(3));
  const RecordedIx& route = sent[0][2];
  EXPECT_EQ(route.program, program);
  // Each hop adds its pool and two vaults, nine accounts for three hops. Then come the user's
  // accounts for the first input (mint0) and the last output (mint3), the signer and the token
  // program. The tokens in between, mint1 and mint2, need no account of the user.
  const std::vector<std::string> accounts = {
      b58(pool),       b58(vault0), b58(vault1),  b58(pool2),   b58(vault2a),
      b58(vault2b),    b58(pool3),  b58(vault3a), b58(vault3b), b58(ata(mint0)),
      b58(ata(mint3)), b58(user),   token_program};
  EXPECT_EQ(route.accounts, accounts);
  // 36 bytes are 72 hex digits: tag, input and minimum fill digits 0 to 47, the deadline 48 to 63,
  // and four closing bytes 64 to 71.
  ASSERT_EQ(route.data.size(), 2u * 36);
  EXPECT_EQ(route.data.substr(0, 48), std::string(kMultihopTag) + le_hex(1000) + le_hex(7));
  EXPECT_EQ(route.data.substr(64), "03000000");
  // Rebuilds the deadline from little-endian bytes: the pair at digit 48 is the lowest byte, and
  // each following pair moves up by eight bits. "3c" followed by seven "00" pairs would give 60.
  uint64_t deadline = 0;
  for (size_t i = 0; i < 8; ++i) {
    deadline |= std::stoull(route.data.substr(48 + 2 * i, 2), nullptr, 16) << (8 * i);
  }
  // The command's own clock reading lies between the two taken here, so a deadline 60 seconds
  // later must lie between before + 60 and after + 60.
  EXPECT_GE(static_cast<int64_t>(deadline), before + 60);
  EXPECT_LE(static_cast<int64_t>(deadline), after + 60);
}

// Full output is compared for each row, and many rows are wrong in more than one way to fix the
// order of the checks. Pools are judged before directions: a single direction beside a bad pool
// list still gets the message about the pool.
TEST_F(FlashRouteCli, RouteRefusals) {
  const std::string p1 = b58(pool), p2 = b58(pool2), p3 = b58(pool3);
  const std::string absent = b58(fixture_key(0xAF)), not_pool = b58(fixture_key(0xAE));
  const std::string two = p1 + "," + p2;
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err;
  };
  // Appends to a complete two-hop command, so the added option is the one thing wrong. A repeated
  // option overrides the earlier one, which is how "--amount 0" replaces the 1000 given first.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> w = {"--pools", two, "--directions", "0to1,0to1", "--amount", "1000"};
    w.insert(w.end(), extra.begin(), extra.end());
    return w;
  };
  // An empty piece between two commas is an address of 0 characters, not something to skip.
  // Slippage above 100 or below 0 is refused, while exactly 100 is accepted in a later test. An
  // --amount of 0 counts as missing.
  const std::vector<Case> cases = {
      {{}, 1, "Error: --pools required\n" + kRouteUsageLine + "error: MissingArgument\n"},
      {{"--pools", two, "--amount", "5"},
       1,
       "Error: --directions required\n" + kRouteUsageLine + "error: MissingArgument\n"},
      {{"--pools", two, "--directions", "0to1,0to1"},
       1,
       "Error: --amount required\nerror: InvalidArgument\n"},
      {with({"--amount", "0"}), 1, "Error: --amount required\nerror: InvalidArgument\n"},
      {with({"--amount", "1k"}), 1, "Error: Invalid amount\nerror: InvalidArgument\n"},
      {with({"--min-out", "abc", "--min-out", "5"}), 1,
       "Error: Invalid min-out\nerror: InvalidArgument\n"},
      {with({"--slippage", "abc"}), 1,
       "Error: Invalid slippage percentage\nerror: InvalidArgument\n"},
      {with({"--slippage", "100.5"}), 1,
       "Error: Invalid slippage percentage\nerror: InvalidArgument\n"},
      {with({"--slippage", "-1"}), 1,
       "Error: Invalid slippage percentage\nerror: InvalidArgument\n"},
      {with({"--priority-fee", "x"}), 1, "Error: Invalid priority fee\nerror: InvalidArgument\n"},
      {with({"unknown-word"}), 1,
       "Error: unexpected word 'unknown-word' for 'vmr route execute'\nerror: InvalidArgument\n"},
      // The fourth piece is refused before it is read, even when it is no address.
      {{"--pools", two + "," + p3 + ",0OIl", "--directions", "0to1", "--amount", "5"},
       1,
       "Error: Maximum 3 pools allowed\nerror: InvalidArgument\n"},
      {{"--pools", p1 + ",," + p2, "--directions", "0to1", "--amount", "5"},
       1,
       "Error: Invalid pool address: <not an address: 0 characters>\nerror: InvalidAddress\n"},
      {{"--pools", p1 + ",0OIl", "--directions", "0to1", "--amount", "5"},
       1,
       "Error: Invalid pool address: <not an address: 4 characters>\nerror: InvalidAddress\n"},
      {{"--pools", p1, "--directions", "0to1", "--amount", "5"},
       1,
       "Error: Minimum 2 pools required for routing\nerror: InvalidArgument\n"},
      {{"--pools", two, "--directions", "0->1,0to1", "--amount", "5"},
       1,
       "Error: Invalid direction '0->1'. Use '0to1' or '1to0'\nerror: InvalidArgument\n"},
      {{"--pools", two, "--directions", "0to1", "--amount", "5"},
       1,
       "Error: Number of directions (1) must match number of pools (2)\nerror: InvalidArgument\n"},
      {{"--pools", two, "--directions", "0to1,1to0,0to1", "--amount", "5"},
       1,
       "Error: Number of directions (3) must match number of pools (2)\nerror: InvalidArgument\n"},
      {with({"--keypair", "/nonexistent/k.json"}), 1,
       "Error opening keypair file '/nonexistent/k.json': error.FileNotFound\n"
       "Error loading keypair: error.FileNotFound\nerror: CommandFailed\n"},
      {{"--pools", p1 + "," + absent, "--directions", "0to1,0to1", "--amount", "5"},
       1,
       "Error: Pool 2 not found\nerror: InvalidArgument\n"},
      {{"--pools", not_pool + "," + p2, "--directions", "0to1,0to1", "--amount", "5"},
       1,
       "Error: Failed to parse pool 1\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    // The first case has no words, and calling back() on an empty vector is undefined, so it gets
    // a label of its own.
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
    node_.reset();
    SetUp();
    // Loaded again for each case because the reset dropped the accounts. The key 0xAE holds bytes
    // that are no pool; 0xAF stays unloaded for the row that expects "Pool 2 not found".
    preload_route_pools();
    preload(fixture_key(0xAE), default_program_id(), std::vector<uint8_t>(1024, 7));
    std::vector<std::string> words = {"route", "execute"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    VmrRun r = run(words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_sent();
  }
  VmrRun r = run({"route", "execute", "--pools", two, "--directions", "0to1,0to1", "--amount", "5"},
                 false);
  // This command is complete and its pools are loaded, so the missing signer is the one thing left
  // to refuse.
  EXPECT_EQ(r.err,
            "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR\n"
            "error: InvalidArgument\n");
  // Set after the run without a signer, directly before the run it is meant for. The message must
  // number the pool, here the first one read.
  fail_next_read();
  r = run({"route", "execute", "--pools", two, "--directions", "0to1,0to1", "--amount", "5"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.err.starts_with("Error fetching pool 1: error.")) << r.err;
  expect_nothing_sent();
}

// A route whose hop yields nothing would receive nothing: refused before signing, with or without
// a minimum of the user's own.
TEST_F(FlashRouteCli, RouteThatYieldsNothingIsRefusedWhateverItsMinimum) {
  // Loads all pools first; the dry version of pool2 below then replaces the ordinary one at the
  // same address. The other way round, the dry pool would be overwritten.
  preload_route_pools();
  PoolFields dry = pool_fields();
  dry.mint0 = mint1, dry.mint1 = mint2, dry.vault0 = vault2a, dry.vault1 = vault2b;
  // The second hop pays out mint2 from this side, so its quote is 0 whatever comes in. The first
  // hop is still sound, which is why the message has to name hop 2.
  dry.balance1 = 0;
  preload_pool(dry, pool2);
  const std::vector<std::string> words = {
      "route",        "execute",   "--pools",  b58(pool) + "," + b58(pool2),
      "--directions", "0to1,0to1", "--amount", "1000"};
  // A minimum of 900 must not lead around the check: the quote itself is judged, not the minimum
  // the user typed.
  std::vector<std::string> explicit_min = words;
  explicit_min.insert(explicit_min.end(), {"--min-out", "900"});
  // No reset is needed between the two runs, since neither may send anything. The trace shows the
  // number of words: 8 without the minimum, 10 with it.
  for (const auto& line : {words, explicit_min}) {
    SCOPED_TRACE(line.size());
    VmrRun r = run(line);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(
        r.err.ends_with("Hop 2 of the route gives nothing at the pools' current balances\n"
                        "Error: this swap would receive nothing (quote 0); nothing was "
                        "sent\nerror: ZeroQuote\n"))
        << r.err;
    expect_nothing_sent();
  }
}

// A route whose hop takes in another token than the hop before it pays out: refused before
// signing, whatever minimum was given, naming the hop and both tokens.
TEST_F(FlashRouteCli, RouteWhoseHopsDoNotConnectIsRefused) {
  // The refusal is written out per case, because it must give the hop's number and both mints in
  // the right roles.
  struct Case {
    std::string name;
    std::string pools, directions;
    std::vector<std::string> extra;
    std::string refusal;
  };
  // Skipping pool2 leaves mint1 paid out where pool3 takes mint2. In the second case pool3 runs
  // backwards and takes mint3, although hop 2 pays mint2, so the break is found at the third hop.
  // The swapped pair pays mint2 into a pool that takes mint0, and is refused in a dry run as well.
  const std::vector<Case> cases = {
      {"a pool skipped",
       b58(pool) + "," + b58(pool3),
       "0to1,0to1",
       {},
       "Error: hop 2 does not connect: it takes " + b58(mint2) + " in, hop 1 pays " + b58(mint1) +
           " out\n"},
      {"the last hop backwards, with a minimum",
       b58(pool) + "," + b58(pool2) + "," + b58(pool3),
       "0to1,0to1,1to0",
       {"--min-out", "7"},
       "Error: hop 3 does not connect: it takes " + b58(mint3) + " in, hop 2 pays " + b58(mint2) +
           " out\n"},
      {"as a dry run",
       b58(pool2) + "," + b58(pool),
       "0to1,0to1",
       {"--dry-run"},
       "Error: hop 2 does not connect: it takes " + b58(mint0) + " in, hop 1 pays " + b58(mint2) +
           " out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    preload_route_pools();
    std::vector<std::string> words = {"route",        "execute",    "--pools",  c.pools,
                                      "--directions", c.directions, "--amount", "1000"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    VmrRun r = run(words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.ends_with(c.refusal + "error: InvalidArgument\n")) << r.err;
    // The refusal has to come before the preview with its expected output, since a quote across
    // hops that do not connect would mean nothing.
    EXPECT_EQ(r.err.find("Expected:"), std::string::npos) << r.err;
    expect_nothing_sent();
  }
}

// A minimum the slippage rounds down to nothing, or one typed as 0, is signed as 1: a route quoted
// something never goes out unprotected.
TEST_F(FlashRouteCli, RouteMinimumIsNeverZero) {
  // Both cases allow the whole output as slippage, so a minimum derived from it comes to 0. In the
  // second the typed minimum is 0 as well, so neither source can supply the 1 that is expected.
  struct Case {
    std::string name;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {"the whole output as slippage", {"--slippage", "100"}},
      {"a minimum typed as 0, the whole output as slippage",
       {"--min-out", "0", "--slippage", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    preload_route_pools();
    std::vector<std::string> words = {
        "route",        "execute",   "--pools",  b58(pool) + "," + b58(pool2),
        "--directions", "0to1,0to1", "--amount", "1000"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    VmrRun r = run(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The preview must show the raised minimum, the same 1 that is signed, and not the 0 it
    // started from.
    EXPECT_NE(r.err.find("\nMin out:  1 (slippage: 100.0%)\n"), std::string::npos) << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    // Takes the last instruction, which is the route, and compares tag, input and minimum. The
    // data behind them begins with the deadline, which changes from run to run.
    EXPECT_EQ(sent[0].back().data.substr(0, 48),
              std::string(kMultihopTag) + le_hex(1000) + le_hex(1));
  }
}

// Both commands: --dry-run simulates and sends nothing; a scripted 6000 (what the deployed program
// answers a flash loan with) is decoded in a dry run and refused at pre-flight in a real send.
TEST_F(FlashRouteCli, DryRunsAndProtocolError6000) {
  const std::vector<std::vector<std::string>> commands = {
      {"flash", "borrow", b58(pool), "--amount0", "5"},
      {"route", "execute", "--pools", b58(pool) + "," + b58(pool2), "--directions", "0to1,0to1",
       "--amount", "1000"},
  };
  // DryRun meets no error; the other two meet the scripted one, once in a simulation asked for by
  // the user and once in the pre-flight of a real send.
  enum class Mode { DryRun, DryRunError, SendError };
  const std::string invoke = "Program " + program + " invoke [1]";
  for (const auto& words : commands) {
    // Two commands in three modes make six runs, each on a fresh node so that a scripted error
    // cannot reach into the next one.
    for (Mode mode : {Mode::DryRun, Mode::DryRunError, Mode::SendError}) {
      SCOPED_TRACE(words[0] + " mode " + std::to_string(static_cast<int>(mode)));
      node_.reset();
      SetUp();
      preload_route_pools();
      std::vector<std::string> args = words;
      if (mode != Mode::SendError) args.push_back("--dry-run");
      if (mode != Mode::DryRun) node_.admin("program-error", R"({"code":6000,"count":5})");
      VmrRun r = run(args);
      // Holds in the SendError mode too: the pre-flight meets the error, and the transaction is
      // not submitted afterwards.
      EXPECT_TRUE(recorded("send").empty()) << r.err;
      switch (mode) {
        case Mode::DryRun:
          // Compares two truth values: the mode line must be there for the route and must be
          // missing for the borrow.
          EXPECT_EQ(r.exit_code, 0) << r.err;
          // The borrow preview has no mode line; the route's ends with one.
          EXPECT_EQ(r.err.find("Mode:     DRY RUN\n") != std::string::npos, words[0] == "route")
              << r.err;
          EXPECT_NE(r.err.find("\n=== SIMULATION RESULT ===\nStatus:        SUCCESS\n"),
                    std::string::npos)
              << r.err;
          // The program's log is printed with two spaces of indent, and the success line must
          // follow the invoke line directly.
          EXPECT_NE(r.err.find("  " + invoke + "\n  Program " + program + " success\n"),
                    std::string::npos);
          EXPECT_EQ(recorded("simulate").size(), 1u);
          break;
        case Mode::DryRunError:
          // The simulation was carried out as asked, but the program's failure still decides the
          // exit status, so a script can rely on a dry run.
          EXPECT_EQ(r.exit_code, 3) << r.err;
          EXPECT_NE(r.err.find("Status:        FAILED\n"), std::string::npos) << r.err;
          // A dry run gives the code in decimal with its name and description, while the failed
          // send below shows the raw log line, where the same 6000 reads 0x1770.
          EXPECT_NE(r.err.find("\nDetected Error Code: 6000 (POOL_STATE)\n"
                               "Description: Pool is paused - operations temporarily disabled\n"),
                    std::string::npos)
              << r.err;
          EXPECT_TRUE(r.err.ends_with("error: SimulationFailed\n")) << r.err;
          break;
        case Mode::SendError:
          EXPECT_EQ(r.exit_code, 3) << r.err;
          EXPECT_NE(
              r.err.find("         Program " + program + " failed: custom program error: 0x1770\n"),
              std::string::npos)
              << r.err;
          // Both failures end with status 3; the last line tells them apart, TransactionFailed
          // here and SimulationFailed for the dry run.
          EXPECT_TRUE(r.err.ends_with("error: TransactionFailed\n")) << r.err;
          break;
      }
    }
  }
}

// Asking for usage, by a bare family name or by "help", succeeds with status 0. An unknown
// subcommand prints the usage too, but behind a line naming the word, and ends with 1. In both
// cases the text goes to the error stream.
TEST_F(FlashRouteCli, UsageAndUnknownWords) {
  VmrRun r = run({"flash"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.err.starts_with("USAGE:\n    vmr flash <subcommand> [options]\n")) << r.err;
  r = run({"route", "help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.err.starts_with("USAGE:\n    vmr route <subcommand> [options]\n")) << r.err;
  r = run({"route", "swap"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Unknown route subcommand: swap\nUSAGE:\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: InvalidArgument\n")) << r.err;
  r = run({"flash", "loan"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Unknown flash subcommand: loan\nUSAGE:\n")) << r.err;
  expect_nothing_sent();
}

}  // namespace
}  // namespace vmr::testing
