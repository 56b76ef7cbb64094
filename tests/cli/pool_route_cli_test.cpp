// `vmr pool add-liquidity-single`, `migration`, `flash-loan` and `multihop` against the local
// node, and every trading subcommand's dry run and scripted protocol errors: what is recorded,
// what is printed, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/clock.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Instruction tags written as hex, 16 digits for 8 bytes. Each leads the data of its instruction,
// and the tests append the arguments with le_hex, so an expected value is the whole data string
// and not just a prefix.
constexpr std::string_view kSingleTag = "e6122e3c4e8bc951";
constexpr std::string_view kMigration0to1 = "d5e9b7c3a8f1e4d2";
constexpr std::string_view kMigration1to0 = "b83d392694778818";
constexpr std::string_view kRouteFlashLoanTag = "616f6c6873616c66";
constexpr std::string_view kRouteMultihopTag = "706f6869746c756d";

// Matched to the last character in SingleSidedRefusals, where a missing amount must print this
// text and then the error line. A change to the command's help has to be copied here.
const std::string kSingleUsage =
    "Usage: vmr pool add-liq-single <pool> <side> <amount> [options]\n"
    "  <side>: 0 (token0) or 1 (token1)\n"
    "\nOptions:\n"
    "  --min-lp <n>       Minimum LP tokens (default: 0)\n"
    "  -k, --keypair      Path to keypair file\n"
    "  --priority-fee <n> Priority fee\n"
    "  --dry-run          Simulate without sending\n";

// Adds to the trade fixture a second pool that shares one mint with the first, so that routes can
// be built from the two, along with the checks the tests use for "exactly this was sent" and
// "nothing left the command".
class PoolRouteCli : public PoolTradeFixture {
 protected:
  // A second pool for routes, with its own mints and vaults.
  const Pubkey pool2 = fixture_key(0xB5);
  const Pubkey mint2 = fixture_key(0xB1), vault2a = fixture_key(0xB3), vault2b = fixture_key(0xB4);

  // The second pool copies the first one's fields but takes mint1 as its mint0 and mint2 as its
  // mint1. Direction 0 through both therefore connects: mint0 to mint1 in the first pool, mint1 to
  // mint2 in the second. The multihop tests rely on this chain for their expected mints and
  // refusals.
  void preload_route_pools() {
    preload_pool(pool_fields(), pool);
    PoolFields f = pool_fields();
    f.mint0 = mint1;
    f.mint1 = mint2;
    f.vault0 = vault2a;
    f.vault1 = vault2b;
    preload_pool(f, pool2);
  }
  // The seven accounts the flash loan and the migration swap name.
  std::vector<std::string> pool_trade_accounts() const {
    // The order matters, since expect_sent compares the account list element by element: pool,
    // both vaults, the user's two token accounts, the user, the token program.
    return {b58(pool),       b58(vault0), b58(vault1),  b58(ata(mint0)),
            b58(ata(mint1)), b58(user),   token_program};
  }
  // Expects one transaction whose instructions match in number, order, accounts and data. The
  // ASSERT on the count guards sent[0]; it leaves only this helper, so the calling test goes on to
  // its next case.
  void expect_sent(const VmrRun& r, const std::vector<RecordedIx>& expected) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    EXPECT_EQ(sent[0], expected);
  }
  // Checks the simulate record as well as the send record, so a refusal that came only after
  // asking the node to simulate would fail here.
  void expect_nothing_sent() {
    EXPECT_TRUE(recorded("send").empty());
    EXPECT_TRUE(recorded("simulate").empty());
  }
};

TEST_F(PoolRouteCli, SingleSidedDeposit) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    size_t data_size;  // bytes of pool data preloaded
    std::vector<RecordedIx> expected;
    std::string preview;
  };
  // Builds the expected deposit for one side. Only the vault and the user's token account depend
  // on the side; the LP mint and the user's LP account are the same for both. The data is 8 bytes
  // of tag, 1 of side, 8 of amount and 8 of minimum, 25 bytes or 50 hex digits.
  auto single = [&](const Pubkey& vault, const Pubkey& mint, uint8_t side, uint64_t amount,
                    uint64_t min_lp) {
    return RecordedIx{program,
                      {b58(pool), b58(vault), b58(lp_mint), b58(ata(mint)), b58(ata(lp_mint)),
                       b58(user), token_program},
                      std::string(kSingleTag) + le_hex(side, 1) + le_hex(amount) + le_hex(min_lp)};
  };
  // The first case scatters the positional words between options: once --min-lp 7, -k with its
  // path and --priority-fee 9 are taken out, the pool, 1 and 500 remain in that order. The second
  // shows that a fee of 0 still sends a price instruction and that an amount of 0 is not refused
  // here, unlike in a migration swap or a route.
  const std::vector<Case> cases = {
      {"side 1 among the options, with -k and a priority fee",
       {"add-liq-1", "--min-lp", "7", b58(pool), "-k", keypair_path, "1", "--priority-fee", "9",
        "500"},
       1024,
       {cu_limit_ix(250'000), cu_price_ix(9), single(vault1, mint1, 1, 500, 7)},
       "\n=== SINGLE-SIDED ADD LIQUIDITY ===\nSide:      token1\nAmount:    500\n"
       "Min LP:    7\n\n"},
      {"side 0 of a 300-byte account, a fee of 0; amount 0 goes",
       {"add-liquidity-single", b58(pool), "0", "0", "--priority-fee", "0", "-k", keypair_path},
       300,
       {cu_limit_ix(250'000), cu_price_ix(0), single(vault0, mint0, 0, 0, 0)},
       "\n=== SINGLE-SIDED ADD LIQUIDITY ===\nSide:      token0\nAmount:    0\nMin LP:    0\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest calls SetUp once for the whole test, not once per case, so the loop clears the
    // node and sets up again by hand. Otherwise the second case would find the first one's
    // transaction still recorded, and the count of one in expect_sent would fail.
    node_.reset();
    SetUp();
    AccountBuilder data = pool_account(pool_fields());
    data.resize(c.data_size);
    preload(pool, default_program_id(), data.bytes());
    // The false keeps the helper from supplying a keypair, so the -k among the words is the one
    // that signs.
    VmrRun r = vmr(c.words, false);
    EXPECT_TRUE(r.err.starts_with(c.preview)) << r.err;
    EXPECT_EQ(r.err.find("Wallet"), std::string::npos);
    EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
    expect_sent(r, c.expected);
  }
}

// Compares the whole error output, so each case also shows that no preview or other line was
// printed before the refusal.
TEST_F(PoolRouteCli, SingleSidedRefusals) {
  const Pubkey absent = fixture_key(0xAF);
  struct Case {
    std::vector<std::string> words;
    size_t data_size;  // pool data preloaded; 0 for none
    std::string err;
  };
  // The cases also fix the order of the checks. Bad addresses, sides and minimums are reported
  // although no keypair is given, so words are checked before the keypair is loaded. Side 2 fits
  // in a byte and gets the range message, while 256 does not fit and gets the same message as x. A
  // bad address is described by its length and not repeated: 0OIl consists of four characters that
  // base58 leaves out.
  const std::vector<Case> cases = {
      {{"add-liq-single", b58(pool), "1"}, 0, kSingleUsage + "error: InvalidArgument\n"},
      // An option without its value, a fourth positional word and an unknown option are refused
      // before anything is read.
      {{"add-liq-single", b58(pool), "1", "--min-lp"},
       0,
       "Error: option '--min-lp' for 'vmr pool add-liquidity-single' needs a value\n"
       "error: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "1", "5", "ignored"},
       0,
       "Error: unexpected word 'ignored' for 'vmr pool add-liquidity-single'\n"
       "error: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "1", "5", "--slippage", "1"},
       0,
       "Error: unknown option '--slippage' for 'vmr pool add-liquidity-single'\n"
       "error: InvalidArgument\n"},
      {{"add-liq-single", "0OIl", "1", "5"},
       0,
       "Invalid pool address: <not an address: 4 characters>\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "2", "5"},
       0,
       "Error: Side must be 0 (token0) or 1 (token1)\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "256", "5"},
       0,
       "Invalid side (must be 0 or 1): 256\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "x", "5"},
       0,
       "Invalid side (must be 0 or 1): x\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "0", "5", "--min-lp", "abc"},
       0,
       "Invalid min-lp: abc\nerror: InvalidArgument\n"},
      // Refused where it stands, whatever a later --min-lp says.
      {{"add-liq-single", b58(pool), "0", "5", "--min-lp", "abc", "--min-lp", "3"},
       0,
       "Invalid min-lp: abc\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "0", "5", "-k", "/nonexistent/id.json"},
       1024,
       "Error opening keypair file '/nonexistent/id.json': error.FileNotFound\n"
       "Failed to load keypair: error.FileNotFound\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(absent), "0", "5", "-k", keypair_path},
       0,
       "Error: Pool account not found\nerror: InvalidArgument\n"},
      {{"add-liq-single", b58(pool), "0", "5", "--keypair", keypair_path},
       255,
       "Error: Pool account data too small\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words.back());
    node_.reset();
    SetUp();
    if (c.data_size) {
      // The 255-byte account is refused here, while SingleSidedDeposit accepts one of 300 bytes,
      // so the shortest accepted length lies somewhere from 256 to 300.
      AccountBuilder data = pool_account(pool_fields());
      data.resize(c.data_size);
      preload(pool, default_program_id(), data.bytes());
    }
    VmrRun r = vmr(c.words, false);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_sent();
  }
  // Runs on the state the last case left, with a 255-byte pool account in place. The answer is
  // about the keypair and not about the short data, so the keypair is checked before the pool is
  // judged.
  VmrRun r = vmr({"add-liq-single", b58(pool), "0", "5"}, false);
  EXPECT_EQ(r.err, "Error: No keypair specified.\nerror: InvalidArgument\n");
}

// Checks the fixed-rate quote, the minimum derived from it, and the tag that carries the
// direction: the data holds no direction byte, only tag, amount and minimum.
TEST_F(PoolRouteCli, MigrationSwap) {
  struct Case {
    std::vector<std::string> words;
    std::string_view tag;
    uint64_t amount, min_out, fee;
    std::string preview;
  };
  // The expected output is the amount times 0.998663, rounded down, and the minimum is 99% of
  // that, rounded down again. For 1000 that is 998.663, so 998, then 988.02, so 988. For 1000000
  // it is 998663, then 988676. The largest 64-bit amount needs a product wider than 64 bits to
  // give the figure shown. For 2 the output is 1 and the minimum would be 0, hence the floor of 1;
  // an input of 1 quotes 0 and is refused in RouteRefusals.
  const std::vector<Case> cases = {
      {{"migration", b58(pool), "0to1", "1000"},
       kMigration0to1,
       1000,
       988,
       0,
       "\n=== MIGRATION SWAP ===\nPool:        " + b58(pool) +
           "\nDirection:   0to1\nAmount In:   1000\nExpected:    ~998 (after 0.1337% fee)\n"
           "\nNote: Migration swaps are for pegged asset migrations.\n"
           "      They execute at 1:1 rate with a small fee.\n\n"},
      // The widest fee, 32 bits; the options may stand first.
      {{"mig", "--priority-fee", "4294967295", b58(pool), "1to0", "18446744073709551615"},
       kMigration1to0,
       UINT64_MAX,
       18237859969114171924ull,
       4294967295,
       "Direction:   1to0\nAmount In:   18446744073709551615\n"
       "Expected:    ~18422080776883001944 (after 0.1337% fee)\n"},
      {{"mig", b58(pool), "1to0", "1000000", "--priority-fee", "12"},
       kMigration1to0,
       1'000'000,
       988'676,
       12,
       "Expected:    ~998663 (after 0.1337% fee)\n"},
      // 99% of an output of 1 rounds down to nothing; the swap keeps a minimum of 1.
      {{"migration", b58(pool), "0to1", "2"},
       kMigration0to1,
       2,
       1,
       0,
       "Amount In:   2\nExpected:    ~1 (after 0.1337% fee)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    node_.reset();
    SetUp();
    preload_pool(pool_fields(), pool);
    VmrRun r = vmr(c.words);
    // Searches instead of comparing the start, because some cases list only the part of the
    // preview that they are about.
    EXPECT_NE(r.err.find(c.preview), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
    // The price instruction is expected even when no --priority-fee was typed; it then carries 0.
    // The compute limit is 100000 here, against 250000 for the single-sided deposit and 300000 for
    // a route.
    expect_sent(r, {cu_limit_ix(100'000),
                    cu_price_ix(c.fee),
                    {program, pool_trade_accounts(),
                     std::string(c.tag) + le_hex(c.amount) + le_hex(c.min_out)}});
  }
}

TEST_F(PoolRouteCli, FlashLoan) {
  preload_pool(pool_fields(), pool);
  // The amount's value is consumed by its option, so the pool may follow it.
  VmrRun r = vmr({"flash", "--amount1", "7", b58(pool)});
  // Compares only what is printed before the pre-flight report. If that marker were absent, find
  // would return npos and substr would keep the whole output, so any extra text would still make
  // the comparison fail.
  EXPECT_EQ(r.err.substr(0, r.err.find("  Pre-flight")),
            "\n=== FLASH LOAN ===\nPool:     " + b58(pool) +
                "\nBorrow 0: 0\nBorrow 1: 7\n"
                "\nWARNING: Flash loans must be repaid in the same transaction!\n"
                "         Typically used by other programs via CPI.\n\n");
  // The flash loan is the only instruction in its transaction, with no compute limit or price
  // before it, which fits --priority-fee being refused for this command. The amount that was not
  // typed is sent as 0, and both amounts are always present in the data.
  expect_sent(r, {{program, pool_trade_accounts(),
                   std::string(kRouteFlashLoanTag) + le_hex(0) + le_hex(7)}});
}

// Checks a route's preview, account list and data. The data is compared in pieces, because the
// deadline depends on the clock and can only be bounded.
TEST_F(PoolRouteCli, MultihopRoute) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    // The directions expected in the instruction data, one per pool, after missing ones are filled
    // with 0 and extra ones dropped. They can differ from what was typed.
    std::vector<uint8_t> directions;
    Pubkey input_mint, output_mint;
    uint64_t amount, min_out, fee;
    std::string preview;
  };
  // The mints follow from the directions. In the second case pool2 run backwards takes mint2 and
  // pays mint1, then the first pool run backwards takes mint1 and pays mint0. In the third,
  // direction 2 counts as backwards for the mints and the preview but stays 2 in the data: the
  // first pool takes mint1 and pays mint0, then mint0 becomes mint1, and pool2 turns that into
  // mint2. That case also repeats --dry-run, which is accepted.
  const std::vector<Case> cases = {
      {"no directions: 0 0, spaces around the comma",
       {"multihop", b58(pool) + " , " + b58(pool2), "500"},
       {0, 0},
       mint0,
       mint2,
       500,
       1,
       0,
       "\n=== MULTI-HOP SWAP ===\nRoute (2 hops):\n  1. " + b58(pool) + " (dir: 0->1)\n  2. " +
           b58(pool2) + " (dir: 0->1)\nAmount In:  500\nMin Out:    1\n\n"},
      {"extra directions are dropped; a first 1 takes mint1 in, a last 1 pays mint0 out",
       {"route", b58(pool2) + "," + b58(pool), "9", "--directions", "1,1,0,1", "--min-out", "5",
        "--priority-fee", "3"},
       {1, 1},
       mint2,
       mint0,
       9,
       5,
       3,
       "(dir: 1->0)\nAmount In:  9\nMin Out:    5\n\n"},
      {"three hops; a direction of 2 is sent as it is",
       {"multihop", b58(pool) + "," + b58(pool) + "," + b58(pool2), "1000000", "--directions", "2",
        "--dry-run", "--dry-run", "--priority-fee", "0"},
       {2, 0, 0},
       mint1,
       mint2,
       1'000'000,
       1,
       0,
       "Route (3 hops):\n  1. " + b58(pool) + " (dir: 1->0)\n"},
      {"a minimum typed as 0 is lifted to 1",
       {"multihop", b58(pool) + "," + b58(pool2), "500", "--min-out", "0"},
       {0, 0},
       mint0,
       mint2,
       500,
       1,
       0,
       "Amount In:  500\nMin Out:    1\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    preload_route_pools();
    // Whole seconds read on both sides of the run, so the deadline can be checked without knowing
    // the exact moment the command read the clock.
    const int64_t before = now_ms() / 1000;
    VmrRun r = vmr(c.words);
    const int64_t after = now_ms() / 1000;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.preview), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Note:"), std::string::npos);
    // A dry run leaves its transaction in the simulate record and a real one in the send record,
    // yet the instructions must be the same, so all checks below serve both.
    const bool dry = std::ranges::find(c.words, "--dry-run") != c.words.end();
    const auto txs = recorded(dry ? "simulate" : "send");
    ASSERT_EQ(txs.size(), 1u) << r.err;
    if (dry) {
      EXPECT_NE(r.err.find("Mode:       DRY RUN\n\n"), std::string::npos);
    }
    ASSERT_EQ(txs[0].size(), 3u);
    EXPECT_EQ(txs[0][0], cu_limit_ix(300'000));
    EXPECT_EQ(txs[0][1], cu_price_ix(c.fee));
    const RecordedIx& route = txs[0][2];
    // Each pool of the route, in the order typed.
    std::vector<std::string> accounts;
    // Takes the second word as the route, so a new case has to keep the route right after the
    // command word. Spaces are removed because the command accepts them around commas.
    std::string typed = c.words[1];
    std::erase(typed, ' ');
    // Splits at commas. For the last piece find returns npos, which min turns into the end of the
    // string; at then becomes size + 1 and the loop stops. A piece that is not pool2 is taken to
    // be the first pool.
    for (size_t at = 0; at <= typed.size();) {
      const size_t comma = std::min(typed.find(',', at), typed.size());
      const std::vector<std::string> hop = typed.substr(at, comma - at) == b58(pool2)
                                               ? std::vector{b58(pool2), b58(vault2a), b58(vault2b)}
                                               : std::vector{b58(pool), b58(vault0), b58(vault1)};
      accounts.insert(accounts.end(), hop.begin(), hop.end());
      at = comma + 1;
    }
    // Only the two ends of the route have a user token account in the list; the tokens passed
    // between hops have none. That makes three accounts per hop plus four: 10 for two hops, 13 for
    // three.
    accounts.insert(accounts.end(),
                    {b58(ata(c.input_mint)), b58(ata(c.output_mint)), b58(user), token_program});
    EXPECT_EQ(route.program, program);
    EXPECT_EQ(route.accounts, accounts);
    // The data ends with one byte for the number of hops and one byte per direction, so directions
    // 1,1 give 020101.
    std::string tail = le_hex(c.directions.size(), 1);
    for (uint8_t d : c.directions) tail += le_hex(d, 1);
    // The 33 fixed bytes are tag, amount, minimum and deadline at 8 each, plus the count byte. Two
    // hops make 35 bytes, or 70 hex digits. The ASSERT also keeps the substr offsets below within
    // the string.
    ASSERT_EQ(route.data.size(), 2 * (33 + c.directions.size()));
    EXPECT_EQ(route.data.substr(0, 48),
              std::string(kRouteMultihopTag) + le_hex(c.amount) + le_hex(c.min_out));
    EXPECT_EQ(route.data.substr(64), tail);
    int64_t deadline = 0;
    // Reads the deadline from hex digits 48 to 63, lowest byte first: byte i stands at digit 48 +
    // 2 * i and is shifted left by 8 * i bits.
    for (size_t i = 0; i < 8; ++i) {
      deadline |= static_cast<int64_t>(std::stoul(route.data.substr(48 + 2 * i, 2), nullptr, 16))
                  << (8 * i);
    }
    // The deadline must be 300 seconds after some moment between the two clock readings, so a slow
    // run widens the window instead of failing.
    EXPECT_GE(deadline, before + 300);
    EXPECT_LE(deadline, after + 300);
  }
}

// A route that would receive nothing (a hop whose output side is empty, an amount of 0) is never
// signed, whatever minimum was given; the hop that gives nothing is named.
TEST_F(PoolRouteCli, MultihopThatWouldReceiveNothingIsNeverSigned) {
  const std::string route = b58(pool) + "," + b58(pool2);
  struct Case {
    std::string name;
    std::vector<std::string> words;
    size_t hop;
  };
  // In the first three cases direction 0 makes pool2 pay from its second side, which is emptied
  // below, so hop 2 is named. In the last, the hops connect, mint0 to mint1 and back, and both
  // pools have balances; it is the input of 0 that leaves hop 1 with no output.
  const std::vector<Case> cases = {
      {"the second pool holds none of its output", {"multihop", route, "500"}, 2},
      {"with a minimum of its own", {"multihop", route, "500", "--min-out", "1"}, 2},
      {"as a dry run", {"multihop", route, "500", "--dry-run"}, 2},
      {"an amount of 0", {"multihop", b58(pool) + "," + b58(pool), "0", "--directions", "0,1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    preload_route_pools();
    // Loads pool2 a second time under the same address, with the same mints and vaults but nothing
    // on its output side. It has to come after preload_route_pools, which would otherwise put the
    // full balances back.
    PoolFields dry = pool_fields();
    dry.mint0 = mint1, dry.mint1 = mint2, dry.vault0 = vault2a, dry.vault1 = vault2b;
    dry.balance1 = 0;
    preload_pool(dry, pool2);
    VmrRun r = vmr(c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.ends_with("Hop " + std::to_string(c.hop) +
                                " of the route gives nothing at the pools' current balances\n"
                                "Error: this swap would receive nothing (quote 0); nothing was "
                                "sent\nerror: ZeroQuote\n"))
        << r.err;
    expect_nothing_sent();
  }
}

// A route whose hop takes in another token than the hop before it pays out cannot be made: refused
// before anything is signed, whatever minimum was given, naming the hop and both tokens.
TEST_F(PoolRouteCli, MultihopWhoseHopsDoNotConnectIsNeverSigned) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string refusal;
  };
  const std::string gap_2 = "Error: hop 2 does not connect: it takes ";
  // Each refusal follows from the mints. The first pool run forwards twice pays mint1 and then
  // asks for mint0. Pool2 run backwards asks for mint2 where mint1 was paid. In the third case the
  // first two hops connect and pay mint2, and the repeated pool2 asks for mint1, so hop 3 is
  // named.
  const std::vector<Case> cases = {
      {"the same pool twice, 0to1 twice",
       {"multihop", b58(pool) + "," + b58(pool), "500"},
       gap_2 + b58(mint0) + " in, hop 1 pays " + b58(mint1) + " out\n"},
      {"the second hop backwards, with a minimum",
       {"multihop", b58(pool) + "," + b58(pool2), "500", "--directions", "0,1", "--min-out", "5"},
       gap_2 + b58(mint2) + " in, hop 1 pays " + b58(mint1) + " out\n"},
      {"the third hop, as a dry run",
       {"multihop", b58(pool) + "," + b58(pool2) + "," + b58(pool2), "500", "--dry-run"},
       "Error: hop 3 does not connect: it takes " + b58(mint1) + " in, hop 2 pays " + b58(mint2) +
           " out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    preload_route_pools();
    VmrRun r = vmr(c.words);
    EXPECT_EQ(r.exit_code, 1);
    // Equality leaves no room for a preview, so the route is judged before one is printed. The
    // routes that quote nothing, tested above, are matched by their ending only.
    EXPECT_EQ(r.err, c.refusal + "error: InvalidArgument\n");
    expect_nothing_sent();
  }
}

// Refusals of the subcommands that scan their words in any order; nothing is sent.
TEST_F(PoolRouteCli, RouteRefusals) {
  const Pubkey absent = fixture_key(0xAF);
  const std::string route = b58(pool) + "," + b58(pool2);
  struct Case {
    std::vector<std::string> words;
    // When false, the helper passes no keypair, so the case shows either the missing-keypair
    // message or the failure of a --keypair given among its words.
    bool with_keypair;
    int exit_code;
    std::string err;
  };
  // Several cases turn on which check comes first. An amount of abc holds the amount's place, so a
  // following 5 is the extra word; alone, it counts as a missing amount. Three pools with a
  // trailing comma make a fourth, empty piece, and the limit of 3 is reported before the empty
  // address. In a route with two commas in a row, the empty second piece is reported before the x.
  // An unreadable keypair file is reported before an absent pool.
  const std::vector<Case> cases = {
      {{"migration", b58(pool), "0to1", "abc"},
       true,
       1,
       "Error: Pool, direction, and amount required\n"
       "Usage: vmr pool migration <pool> <0to1|1to0> <amount>\nerror: MissingArgument\n"},
      {{"migration", b58(pool), "0TO1", "5"},
       true,
       1,
       "Error: Direction must be '0to1' or '1to0'\nerror: InvalidArgument\n"},
      {{"migration", "0OIl", "0to1", "5"},
       true,
       1,
       "Error: Invalid pool address\nerror: InvalidAddress\n"},
      {{"migration", b58(pool), "0to1", "5"},
       false,
       1,
       "Error: No keypair specified. Use --keypair or set in config.\nerror: InvalidArgument\n"},
      {{"migration", b58(absent), "0to1", "5"},
       true,
       1,
       "Error: Pool not found\nerror: InvalidArgument\n"},
      // One unit in pays nothing out at the fixed rate.
      {{"migration", b58(pool), "0to1", "1"},
       true,
       1,
       "Error: this swap would receive nothing (quote 0); nothing was sent\nerror: ZeroQuote\n"},
      {{"flash-loan", "--amount0", "5"},
       true,
       1,
       "Error: Pool address required\n"
       "Usage: vmr pool flash-loan <pool> --amount0 <n> --amount1 <n>\nerror: MissingArgument\n"},
      {{"flash-loan", b58(pool), "--amount0", "0"},
       true,
       1,
       "Error: At least one borrow amount required (--amount0 or --amount1)\n"
       "error: InvalidArgument\n"},
      // An amount that does not read is refused, never borrowed as 0 beside the other one.
      {{"flash-loan", b58(pool), "--amount1", "5", "--amount0", "abc"},
       true,
       1,
       "Error: Invalid value for --amount0: 'abc'\nerror: InvalidArgument\n"},
      // --receiver is no option of flash-loan, and a second positional word has no meaning.
      {{"flash-loan", "--receiver", "0OIl", b58(pool), "--amount0", "1"},
       true,
       1,
       "Error: unknown option '--receiver' for 'vmr pool flash-loan'\nerror: InvalidArgument\n"},
      {{"flash-loan", b58(pool), "--amount0", "1", "--priority-fee", "5"},
       true,
       1,
       "Error: unknown option '--priority-fee' for 'vmr pool flash-loan'\n"
       "error: InvalidArgument\n"},
      {{"flash-loan", b58(pool), "ignored", "--amount0", "1"},
       true,
       1,
       "Error: unexpected word 'ignored' for 'vmr pool flash-loan'\nerror: InvalidArgument\n"},
      // -k is no option of migration or multihop, which read --keypair: the global flag's place
      // is said. A word after the amount has no meaning.
      {{"migration", b58(pool), "1to0", "5", "-k", "k.json"},
       true,
       1,
       "Error: '-k' is a global flag: put it before the command word, e.g. vmr -k k.json pool "
       "migration\nerror: InvalidArgument\n"},
      {{"migration", b58(pool), "1to0", "abc", "5"},
       true,
       1,
       "Error: unexpected word '5' for 'vmr pool migration'\nerror: InvalidArgument\n"},
      {{"multihop", route, "abc", "500"},
       true,
       1,
       "Error: unexpected word '500' for 'vmr pool multihop'\nerror: InvalidArgument\n"},
      {{"multihop", route, "500", "-k", "k.json"},
       true,
       1,
       "Error: '-k' is a global flag: put it before the command word, e.g. vmr -k k.json pool "
       "multihop\nerror: InvalidArgument\n"},
      {{"flash-loan", b58(absent), "--amount0", "1", "--keypair", "/nonexistent/k.json"},
       false,
       1,
       "Error opening keypair file '/nonexistent/k.json': error.FileNotFound\n"
       "Error: Failed to load keypair: error.FileNotFound\nerror: InvalidArgument\n"},
      {{"multihop", route}, true, 1, "Error: Input amount required\nerror: InvalidArgument\n"},
      {{"multihop", route + "," + b58(pool) + ",", "5"},
       true,
       1,
       "Error: Maximum 3 pools in route\nerror: InvalidArgument\n"},
      {{"multihop", b58(pool) + ",,x", "5"},
       true,
       1,
       "Error: Invalid pool address in route: <not an address: 0 characters>\nerror: "
       "InvalidAddress\n"},
      {{"multihop", b58(pool), "5"},
       true,
       1,
       "Error: Route must have at least 2 pools (got 1)\nerror: InvalidArgument\n"},
      // The minimum output protects the route: a value that is not a number is refused.
      {{"multihop", route, "5", "--min-out", "five"},
       true,
       1,
       "Error: Invalid value for --min-out: 'five'\nerror: InvalidArgument\n"},
      // The pools are read before the preview, which shows the minimum the quote gives.
      {{"multihop", b58(pool) + "," + b58(absent), "5"},
       true,
       1,
       "Error: Pool not found: " + b58(absent) + "\nerror: InvalidArgument\n"},
      {{"multihop"},
       true,
       1,
       "Error: Route required (comma-separated pool addresses)\n"
       "Usage: vmr pool multihop <pool1,pool2,...> <amount> --directions 0,1,...\n"
       "error: MissingArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    node_.reset();
    SetUp();
    preload_route_pools();
    VmrRun r = vmr(c.words, c.with_keypair);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_sent();
  }
}

// Every trading subcommand: --dry-run simulates through the stand-in for the protocol program and
// sends nothing; a scripted protocol error is decoded in a dry run and refused at pre-flight with
// the program's logs in a real send; both exit with 3.
TEST_F(PoolRouteCli, DryRunsAndProtocolErrors) {
  // Each line is complete and valid, so its outcome depends on the mode and the scripted error and
  // not on its words. A new trading subcommand belongs here too.
  const std::vector<std::vector<std::string>> commands = {
      {"swap", b58(pool), "0to1", "1000"},
      {"add-liquidity", b58(pool), "1000", "1000"},
      {"remove-liquidity", b58(pool), "100"},
      {"add-liq-single", b58(pool), "0", "500"},
      {"migration", b58(pool), "0to1", "1000"},
      {"flash-loan", b58(pool), "--amount0", "5"},
      {"multihop", b58(pool) + "," + b58(pool2), "1000"},
  };
  enum class Mode { DryRun, DryRunError, SendError };
  const std::string invoke = "Program " + program + " invoke [1]";
  for (const auto& words : commands) {
    for (Mode mode : {Mode::DryRun, Mode::DryRunError, Mode::SendError}) {
      SCOPED_TRACE(words[0] + " mode " + std::to_string(static_cast<int>(mode)));
      node_.reset();
      SetUp();
      preload_standard_pool(pool_fields());
      preload_route_pools();
      // The balances are far above the largest amount in the commands, 1000, so a lack of these
      // tokens does not decide a case.
      preload_user_tokens(mint0, 1'000'000);
      preload_user_tokens(mint1, 1'000'000);
      preload_user_tokens(lp_mint, 1'000'000);
      std::vector<std::string> args = words;
      if (mode != Mode::SendError) args.push_back("--dry-run");
      // The two modes script different codes, so the texts cannot be confused: 6000 is looked for
      // as a decoded name and description, 6004 in the program's own log line.
      if (mode == Mode::DryRunError) script_program_error(6000);
      if (mode == Mode::SendError) script_program_error(6004);
      VmrRun r = vmr(args);
      // Holds in all three modes: the dry runs never send, and in SendError the pre-flight
      // simulation fails before the send.
      EXPECT_TRUE(recorded("send").empty()) << r.err;
      switch (mode) {
        case Mode::DryRun:
          EXPECT_EQ(r.exit_code, 0) << r.err;
          EXPECT_NE(r.err.find("\n=== SIMULATION RESULT ===\nStatus:        SUCCESS\n"),
                    std::string::npos)
              << r.err;
          EXPECT_NE(r.err.find("  " + invoke + "\n  Program " + program + " success\n"),
                    std::string::npos);
          EXPECT_NE(r.err.find("\nTransaction would succeed. Remove --dry-run to execute.\n"),
                    std::string::npos);
          EXPECT_EQ(recorded("simulate").size(), 1u);
          break;
        case Mode::DryRunError:
          EXPECT_EQ(r.exit_code, 3) << r.err;
          EXPECT_NE(r.err.find("Status:        FAILED\n"), std::string::npos) << r.err;
          EXPECT_NE(r.err.find("\nDetected Error Code: 6000 (POOL_STATE)\n"
                               "Description: Pool is paused - operations temporarily disabled\n"),
                    std::string::npos);
          // Matched at the end of the output, so neither hints nor a success line may follow the
          // failure.
          EXPECT_TRUE(
              r.err.ends_with("\nTransaction would FAIL. See the logs or note above.\n"
                              "error: SimulationFailed\n"))
              << r.err;
          EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
          break;
        case Mode::SendError:
          EXPECT_EQ(r.exit_code, 3) << r.err;
          EXPECT_NE(r.err.find("  ABORT: on-chain pre-flight FAILED — transaction not sent.\n"),
                    std::string::npos)
              << r.err;
          // The log gives the code in hex: 6004 is 0x1774.
          EXPECT_NE(
              r.err.find("         Program " + program + " failed: custom program error: 0x1774\n"),
              std::string::npos);
          EXPECT_TRUE(
              r.err.ends_with("\n=== TRANSACTION FAILED ===\n"
                              "Error: on-chain simulation failed — nothing was sent (see "
                              "pre-flight logs above)\nerror: TransactionFailed\n"))
              << r.err;
          break;
      }
    }
  }
}

}  // namespace
}  // namespace vmr::testing

namespace vmr::testing {
namespace {

// Every word and alias of the trading subcommands reaches its handler (shown by the handler's
// own missing-argument lines) without touching the network.
TEST(PoolTradeWords, AliasesReachTheirHandlers) {
  struct Case {
    std::string word;
    int exit_code;
    std::string err_start;
  };
  // These are only the opening lines of each handler's output, enough to tell the handlers apart.
  const std::string swap = "Error: Pool address, direction, and amount required\n";
  const std::string add = "Error: Pool address and amounts required\n";
  const std::string remove = "Error: Pool address and LP amount required\n";
  const std::string single = "Usage: vmr pool add-liq-single <pool> <side> <amount> [options]\n";
  const std::string flash = "Error: Pool address required\nUsage: vmr pool flash-loan";
  const std::string route = "Error: Route required (comma-separated pool addresses)\n";
  const std::string mig = "Error: Pool, direction, and amount required\nUsage: vmr pool migration";
  // Words that share an expected start must reach the same handler. The add-liq group also shows
  // that words are matched whole: add-liq goes to the two-sided deposit, while add-liq-1 and
  // add-liq-single go to the single-sided one.
  const std::vector<Case> cases = {
      {"swap", 1, swap},
      {"add-liquidity", 1, add},
      {"add-liq", 1, add},
      {"remove-liquidity", 1, remove},
      {"remove-liq", 1, remove},
      {"add-liquidity-single", 1, single},
      {"add-liq-single", 1, single},
      {"add-liq-1", 1, single},
      {"flash-loan", 1, flash},
      {"flash", 1, flash},
      {"multihop", 1, route},
      {"route", 1, route},
      {"migration", 1, mig},
      {"mig", 1, mig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Runs without the fixture and its node. The word stands alone after pool, so the handler
    // stops at its missing arguments, and the URL is only a loopback address given to fill the
    // option.
    VmrRun r = run_vmr_in_process({"--rpc-url", "http://127.0.0.1:9", "pool", c.word});
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The handler's text must come first in the output, so a line about an unknown word or a
    // failed connection before it would fail the case.
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
  }
}

}  // namespace
}  // namespace vmr::testing
