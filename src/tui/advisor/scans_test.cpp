/*
 * Runs the advisor's two scans, their small helpers and the posting of findings against a state
 * built by hand under a fixed clock. Small builder functions write pools, farms, tokens, books,
 * virtual pools and proposals straight into the state. A case table then resets the state, applies
 * one setup, runs a scan under the lock and compares the findings, as text, with an exact ordered
 * list. The posting tests feed made-up findings in and read back the chat, feeds, relay outbox,
 * event log and findings ring. Most cases come in pairs that sit just on either side of a rule's
 * limit, so a changed threshold shows up here.
 */
#include "tui/advisor/scans.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/account_fixtures.hpp"
#include "tui/advisor/advisor_task.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::PoolFields;

// The fixed present in seconds. Farm ends and order expiries in the cases are offsets from it, and
// posted items are expected to carry exactly this time.
constexpr int64_t kScansNow = 1'700'000'000;
// With this stake a farm's APR in percent is exactly 25 times its reward rate per second.
constexpr uint64_t kScansQuarterStake = 126'144'000;

// Gives each test its own state and turns a scan's result into strings, so that one comparison
// covers the action, the confidence, the wording and the order of the findings.
class AdvisorScans : public ::testing::Test {
 protected:
  AdvisorScans() : state_(tui_new_state(Network::Localhost)) {
    // The clock seam gives milliseconds while the expected times are in seconds, hence the factor
    // of 1000.
    state_->seams.clock = [] { return kScansNow * 1000; };
  }

  // The findings as "[ACTION confidence] text", in order.
  std::vector<std::string> risks() { return run(advisor_scan_risks); }
  std::vector<std::string> opportunities() { return run(advisor_scan_opportunities); }

  std::unique_ptr<AppState> state_;

 private:
  // Runs one scan the way its callers must: the lock is held for the scan alone, and the results
  // land in a local array, so the strings can be built after it is released.
  template <class Scan>
  std::vector<std::string> run(Scan scan) {
    // The scans take a span of fixed extent, and an array converts to it without a cast only when
    // its size is exactly kScanFindingsMax.
    std::array<ScanFinding, kScanFindingsMax> found;
    uint8_t n;
    {
      StateLock held(*state_);
      n = scan(held, *state_, found);
    }
    std::vector<std::string> out;
    for (uint8_t i = 0; i < n; ++i) {
      // A scan leaves state and time at zero. Stamping is left to the posting step, which fills in
      // a time of 0 but keeps any other.
      EXPECT_EQ(found[i].state, 0u);
      EXPECT_EQ(found[i].time, 0);
      out.push_back("[" + std::string(action_name(found[i])) + " " +
                    std::to_string(found[i].confidence) + "] " + std::string(found[i].view()));
    }
    return out;
  }
};

// A pool under fixture_key(tag); `newest_closes` are hourly closes newest first from slot 5.
void scans_add_pool(AppState& s, uint8_t tag, PoolFields f,
                    std::initializer_list<uint32_t> newest_closes = {}) {
  // Marks hourly slot 5 as the current one, so the first close given is the latest price.
  f.hourly_index = 5;
  testing::AccountBuilder bytes = testing::pool_account(f);
  size_t slot = 5;
  for (uint32_t close : newest_closes) {
    testing::put_candle(bytes, false, slot, {.open = close});
    // One slot back in a ring of 24; adding 23 instead of subtracting 1 keeps the unsigned value
    // from going below zero. Slot 5 leads to 4, and slot 0 to 23.
    slot = (slot + 23) % 24;
  }
  // The pool map wants proof of the lock, so a setup that adds pools must not hold it already. The
  // other builders write to the state directly, before the scan begins.
  StateLock held(s);
  // A failed assertion leaves only this helper: the test is marked as failed but goes on with its
  // next statement.
  ASSERT_TRUE(pool_map_upsert(held, s.pool_map, fixture_key(tag), bytes.bytes()));
}

// The default of 7 trades gives the pools of a case equal counts unless it says otherwise, so none
// of them stands out from the average.
PoolFields scans_pool(uint64_t balance0, uint64_t balance1, uint64_t trades = 7) {
  PoolFields f;
  f.balance0 = balance0;
  f.balance1 = balance1;
  f.trade_count = trades;
  return f;
}

// The default pool key 0x77 belongs to no pool added here, so such a farm can trip the farm rules
// without making a pool count as farmed. Pass the pool's own key to link the two.
void scans_add_farm(AppState& s, uint64_t rate, uint64_t staked, int64_t end,
                    const Pubkey& pool = fixture_key(0x77)) {
  FarmAccount farm;
  farm.pool = pool;
  farm.reward_rate = rate;
  farm.total_staked = staked;
  farm.end_time = end;
  // The count is read before the push, so keys run 0xB0, 0xB1 and so on. Books start at 0xC0 and
  // proposals at 0xD0; up to 16 of each stay clear of the next range.
  s.farms.push(fixture_key(static_cast<uint8_t>(0xB0 + s.farms.count)), farm);
}

// Appends without a bounds check: the caller must leave room in the balance list and keep the
// symbol within its fixed array. An empty symbol is allowed and has a case of its own.
void scans_add_token(AppState& s, std::string_view symbol) {
  TokenBalance& b = s.token_balances[s.token_balance_count++];
  b.amount = 1'000'000;
  b.symbol_len = static_cast<uint8_t>(symbol.size());
  std::copy(symbol.begin(), symbol.end(), b.symbol.begin());
}

// One order of a test book. By default it is active, and an expiry of 0 means that it does not
// expire.
struct ScansOrder {
  uint64_t price;
  uint64_t amount;
  uint8_t side;  // 0 buy
  bool active = true;
  int64_t expiry = 0;
};

// Fills the book's slots from the front without a bounds check, so a list must not be longer than
// the book.
void scans_add_book(AppState& s, std::initializer_list<ScansOrder> orders) {
  OrderbookAccount book;
  for (const ScansOrder& o : orders) {
    Order& slot = book.orders[book.order_count++];
    slot.price = o.price;
    slot.amount = o.amount;
    slot.side = o.side;
    slot.active = o.active;
    slot.expiry = o.expiry;
  }
  s.orderbooks.push(fixture_key(static_cast<uint8_t>(0xC0 + s.orderbooks.count)), book);
}

// `raised` is in billionths of a SOL: 1'500'000'000 is reported as 1.50 SOL. Status stays at 1, so
// the cases differ only in id, amount and presence.
void scans_add_vpool(AppState& s, uint32_t pool_id, uint64_t raised, bool present = true) {
  VpoolSummary& summary = s.vpools.slots[s.vpools.slot_count++];
  summary.present = present;
  summary.slot.status = 1;
  summary.slot.pool_id = pool_id;
  summary.slot.sol_raised = raised;
}

// Status 0 is an open proposal and 1 one that has passed, which the scan must leave out of its
// count.
void scans_add_proposal(AppState& s, uint8_t status, uint64_t votes_for, uint64_t against,
                        uint64_t quorum_base) {
  GovProposal p;
  p.proposal_type = 1;
  p.status = status;
  p.votes_for = votes_for;
  p.votes_against = against;
  p.quorum_base = quorum_base;
  s.proposals.push(fixture_key(static_cast<uint8_t>(0xD0 + s.proposals.count)), p);
}

// One row of a scan table. `findings` is the whole expected output, so an extra finding from some
// other rule fails the row just as a missing one does.
struct ScansCase {
  const char* name;
  std::function<void(AppState&)> setup;
  std::vector<std::string> findings;
};

// Covers the eight risk rules. The limits are strict where the neighbouring rows say so: exactly
// 0.1 SOL is quiet while 0.2 SOL fires, and the wallet must hold no token for the SOL-only
// finding.
TEST_F(AdvisorScans, RiskRulesFireAndJustDoNot) {
  const std::string sol_only =
      "[DECREASE 75] Only SOL in wallet. Consider diversifying into stables or LP.";
  const std::string pressure_99 =
      "[HOLD 65] Orderbook pressure: heavy sell-only side (99x imbalance). Watch for price move.";
  const ScansCase cases[] = {
      {"empty state", [](AppState&) {}, {}},
      {"0.2 SOL, no tokens", [](AppState& s) { s.sol_balance = 200'000'000; }, {sol_only}},
      {"0.05 SOL, no tokens", [](AppState& s) { s.sol_balance = 50'000'000; }, {}},
      {"exactly 0.1 SOL", [](AppState& s) { s.sol_balance = 100'000'000; }, {}},
      {"one USDC token",
       [](AppState& s) {
         s.sol_balance = 5'000'000'000;
         scans_add_token(s, "USDC");
       },
       {"[REBALANCE 60] Low diversification: only SOL + USDC. Consider more assets."}},
      {"one token without a symbol",
       [](AppState& s) { scans_add_token(s, ""); },
       {"[REBALANCE 60] Low diversification: only 2 assets. Consider more assets."}},
      {"two tokens",
       [](AppState& s) {
         s.sol_balance = 5'000'000'000;
         scans_add_token(s, "USDC");
         scans_add_token(s, "USDT");
       },
       {}},
      {"pool 500/0",
       [](AppState& s) { scans_add_pool(s, 1, scans_pool(500, 0)); },
       {"[EXIT 85] 1 pool has near-zero TVL. Consider exiting LP."}},
      {"pool 0/500", [](AppState& s) { scans_add_pool(s, 1, scans_pool(0, 500)); }, {}},
      {"pools 999,999/999,999 and 500/0, not 1,000,000/0",
       [](AppState& s) {
         // Only balance0 decides: it must be above zero and below 1'000'000. The first pool counts
         // although its two sides add up to nearly 2'000'000, and the third is out because its
         // balance0 is exactly at the limit.
         scans_add_pool(s, 1, scans_pool(999'999, 999'999));
         scans_add_pool(s, 2, scans_pool(500, 0));
         scans_add_pool(s, 3, scans_pool(1'000'000, 0));
       },
       {"[EXIT 85] 2 pools with near-zero TVL. Review LP positions."}},
      {"farm ending in 86,399 s",
       [](AppState& s) { scans_add_farm(s, 1, 1, kScansNow + 86'399); },
       {"[EXIT 70] 1 farm ending within 24h. Consider unstaking LP."}},
      {"farms ending in 86,400 s, now, never",
       [](AppState& s) {
         // Both ends of the window are open: an end exactly 24 hours away is too late and an end
         // at this very second is already over. An end time of 0 means no end at all.
         scans_add_farm(s, 1, 1, kScansNow + 86'400);
         scans_add_farm(s, 1, 1, kScansNow);
         scans_add_farm(s, 1, 1, 0);
       },
       {}},
      {"two farms ending",
       [](AppState& s) {
         scans_add_farm(s, 1, 1, kScansNow + 1);
         scans_add_farm(s, 1, 1, kScansNow + 3'600);
       },
       {"[EXIT 70] 2 farms ending within 24h. Consider unstaking LP."}},
      {"balances 10/100",
       [](AppState& s) { scans_add_pool(s, 1, scans_pool(10'000'000, 100'000'000)); },
       {"[DECREASE 80] 1 pool(s) with >10:1 balance ratio (worst 10:1). High IL risk."}},
      {"balances 10/99",
       [](AppState& s) { scans_add_pool(s, 1, scans_pool(10'000'000, 99'000'000)); },
       {}},
      {"two imbalanced pools",
       [](AppState& s) {
         // The ratio is the larger side over the smaller, whichever side that is: 100/10 gives 10
         // and 250/10 gives 25, and the worst is reported. A ratio of exactly 10 counts, while
         // 99/10 in the row above does not.
         scans_add_pool(s, 1, scans_pool(10'000'000, 100'000'000));
         scans_add_pool(s, 2, scans_pool(250'000'000, 10'000'000));
       },
       {"[DECREASE 80] 2 pool(s) with >10:1 balance ratio (worst 25:1). High IL risk."}},
      {"11 % fall",
       [](AppState& s) {
         // The newest price, 89, goes to slot 5 and the older 100 to slot 4, a fall of 11 %. Equal
         // balances of 5'000'000 keep the near-zero and imbalance rules out of this row.
         scans_add_pool(s, 1, scans_pool(5'000'000, 5'000'000), {89'000'000, 100'000'000});
       },
       {"[EXIT 90] 1 pool(s) with >10% price crash in recent hours. Review positions."}},
      {"10.9 % fall",
       [](AppState& s) {
         // From 100 to 89.1 is a fall of 10.9 %, and it stays quiet. The limit thus behaves as one
         // on whole percents, where 10.9 counts as 10 and is not above 10.
         scans_add_pool(s, 1, scans_pool(5'000'000, 5'000'000), {89'100'000, 100'000'000});
       },
       {}},
      {"paused with funds",
       [](AppState& s) {
         // Funds on either side are enough for a paused pool to count. With balance0 at zero,
         // neither the near-zero rule nor the imbalance rule adds a finding.
         PoolFields f = scans_pool(0, 5'000'000);
         f.paused = 1;
         scans_add_pool(s, 1, f);
       },
       {"[HOLD 95] 1 pool(s) PAUSED with funds locked. Monitor for unpausing."}},
      {"paused and empty",
       [](AppState& s) {
         PoolFields f = scans_pool(0, 0);
         f.paused = 1;
         scans_add_pool(s, 1, f);
       },
       {}},
      {"sell 600 / buy 100, then sell 7 alone",
       [](AppState& s) {
         // The first book alone would give 6x. A book with sells and no buys has no ratio to
         // compute and is reported as 99x, however small the amount, and here that is the match
         // shown.
         scans_add_book(s, {{100, 600, 1}, {90, 100, 0}});
         scans_add_book(s, {{100, 7, 1}});
       },
       {pressure_99}},
      {"sell 600 / buy 100",
       [](AppState& s) {
         scans_add_book(s, {{100, 600, 1}, {90, 100, 0}});
       },
       {"[HOLD 65] Orderbook pressure: heavy sell side (6x imbalance). Watch for price move."}},
      {"sell 500 / buy 100",
       [](AppState& s) {
         // 500/100 is exactly 5 and does not count as pressure; 600/100 in the row above does.
         scans_add_book(s, {{100, 500, 1}, {90, 100, 0}});
       },
       {}},
      {"buy 600 / sell 100",
       [](AppState& s) {
         scans_add_book(s, {{100, 100, 1}, {90, 600, 0}});
       },
       {"[HOLD 65] Orderbook pressure: heavy buy side (6x imbalance). Watch for price move."}},
      {"buy only",
       [](AppState& s) {
         // The one-sided case works for sells only: a book with buys and no sells gives no
         // finding.
         scans_add_book(s, {{90, 600, 0}});
       },
       {}},
      {"a later book without pressure keeps the earlier match",
       [](AppState& s) {
         scans_add_book(s, {{100, 7, 1}});
         scans_add_book(s, {{100, 100, 1}, {90, 100, 0}});
       },
       {pressure_99}},
      {"expired and inactive buys do not count",
       [](AppState& s) {
         // An order whose expiry equals the present has expired, while one second later it is
         // live. That leaves 650 to sell and nothing to buy, hence 99x. Were one of the two buys
         // counted, the result would be 6x; with both, 650/200 would be too little to report.
         scans_add_book(s, {{100, 600, 1},
                            {90, 100, 0, true, kScansNow},
                            {90, 100, 0, false},
                            {100, 50, 1, true, kScansNow + 1}});
       },
       {pressure_99}},
      {"every rule in order",
       [](AppState& s) {
         // Seven findings are the most the eight rules can give together, since one wallet rule
         // needs a wallet without tokens and the other needs exactly one token. Each pool is
         // shaped to trip a single rule, which the count of 1 in each text confirms.
         scans_add_token(s, "BONK");
         scans_add_pool(s, 1, scans_pool(500, 0));
         scans_add_farm(s, 1, 1, kScansNow + 60);
         scans_add_pool(s, 2, scans_pool(10'000'000, 300'000'000));
         scans_add_pool(s, 3, scans_pool(5'000'000, 5'000'000), {50'000'000, 100'000'000});
         PoolFields paused = scans_pool(7'000'000, 7'000'000);
         paused.paused = 1;
         scans_add_pool(s, 4, paused);
         scans_add_book(s, {{100, 7, 1}});
       },
       {"[REBALANCE 60] Low diversification: only SOL + BONK. Consider more assets.",
        "[EXIT 85] 1 pool has near-zero TVL. Consider exiting LP.",
        "[EXIT 70] 1 farm ending within 24h. Consider unstaking LP.",
        "[DECREASE 80] 1 pool(s) with >10:1 balance ratio (worst 30:1). High IL risk.",
        "[EXIT 90] 1 pool(s) with >10% price crash in recent hours. Review positions.",
        "[HOLD 95] 1 pool(s) PAUSED with funds locked. Monitor for unpausing.", pressure_99}},
  };
  for (const ScansCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row added. The fixed clock has to outlast this reset, because the
    // farm and expiry rows are measured from it.
    tui_init_state(*state_, Network::Localhost);
    c.setup(*state_);
    // A mismatch is recorded without ending the loop, so one run shows every failing row under its
    // name.
    EXPECT_EQ(risks(), c.findings);
  }
}

TEST_F(AdvisorScans, OpportunityRulesFireAndJustDoNot) {
  // The key that scans_add_pool gives to tag 1. A farm made with it belongs to that pool.
  const Pubkey farmed_pool = fixture_key(1);
  const std::string well_scored =
      "[ENTER 46] 1 well-scored pool(s) with farming (best score 67/100). Stable returns.";
  const ScansCase cases[] = {
      {"empty state", [](AppState&) {}, {}},
      {"farm at 150,000 %",
       [](AppState& s) { scans_add_farm(s, 6'000, kScansQuarterStake, kScansNow + 86'400 * 30); },
       {"[ENTER 90] High APR farm ~99999%+. Consider LP+stake."}},
      {"farm at 50 %", [](AppState& s) { scans_add_farm(s, 2, kScansQuarterStake, 0); }, {}},
      {"farm at 125 %",
       [](AppState& s) { scans_add_farm(s, 5, kScansQuarterStake, 0); },
       {"[ENTER 41] High APR farm ~125%. Consider LP+stake."}},
      {"two high-APR farms, one unstaked, one without rewards",
       [](AppState& s) {
         // Rates of 5 and 12 give 125 % and 300 %. The farm with nothing staked would mean a
         // division by zero and is passed over, as is the one that pays nothing, so two farms
         // remain and the best is 300 %.
         scans_add_farm(s, 5, kScansQuarterStake, 0);
         scans_add_farm(s, 500, 0, 0);
         scans_add_farm(s, 0, kScansQuarterStake, 0);
         scans_add_farm(s, 12, kScansQuarterStake, 0);
       },
       {"[ENTER 90] 2 high-APR farms (best ~300%). Consider LP+stake."}},
      {"early virtual pool at 1.5 SOL",
       [](AppState& s) { scans_add_vpool(s, 7, 1'500'000'000); },
       {"[ENTER 80] Early VP #7 only 1.50 SOL raised. Bonding curve entry."}},
      {"early virtual pool at 2 SOL",
       [](AppState& s) { scans_add_vpool(s, 7, 2'000'000'000); },
       {"[ENTER 60] Early VP #7 only 2.00 SOL raised. Bonding curve entry."}},
      {"two early virtual pools among others",
       [](AppState& s) {
         // Pools 3, 9 and 11 remain: a pool counts as early below 10 SOL, and it must be present
         // and have a nonzero id. Pools 9 and 11 tie at 3 SOL, and the one found first is named.
         scans_add_vpool(s, 3, 5'000'000'000);
         scans_add_vpool(s, 4, 10'000'000'000);        // no longer early
         scans_add_vpool(s, 5, 1'000'000'000, false);  // not present
         scans_add_vpool(s, 0, 1'000'000'000);         // no pool id
         scans_add_vpool(s, 9, 3'000'000'000);
         scans_add_vpool(s, 11, 3'000'000'000);
       },
       {"[ENTER 60] 3 early VPs (lowest #9 at 3.00 SOL). Bonding entry."}},
      {"trade counts 5, 5, 50",
       [](AppState& s) {
         // The average is 60/3 = 20, so the busiest pool has 2.5 times the average, which is not
         // enough for a spike. In the next row 100 against an average of 25 is four times and
         // fires.
         scans_add_pool(s, 1, scans_pool(1'000, 1'000, 5));
         scans_add_pool(s, 2, scans_pool(1'000, 1'000, 5));
         scans_add_pool(s, 3, scans_pool(1'000, 1'000, 50));
       },
       {}},
      {"trade counts 0, 0, 0, 100",
       [](AppState& s) {
         for (uint8_t i = 1; i <= 3; ++i) scans_add_pool(s, i, scans_pool(1'000, 1'000, 0));
         scans_add_pool(s, 4, scans_pool(1'000, 1'000, 100));
       },
       {"[ENTER 55] Volume spike: 100 trades (avg 25). High activity pool."}},
      {"two spikes and one without balance0",
       [](AppState& s) {
         // The average is 420/15 = 28, so the pool with 200 trades and no balance0 is part of it.
         // That pool is still neither counted as a spike nor named as the top, which leaves 100
         // and 120.
         for (uint8_t i = 1; i <= 12; ++i) scans_add_pool(s, i, scans_pool(1'000, 1'000, 0));
         scans_add_pool(s, 13, scans_pool(1'000, 1'000, 100));
         scans_add_pool(s, 14, scans_pool(1'000, 1'000, 120));
         scans_add_pool(s, 15, scans_pool(0, 1'000, 200));
       },
       {"[ENTER 55] 2 pools with volume spikes (top 120 trades, avg 28)."}},
      {"well-scored pool with a farm at 25 %",
       [&](AppState& s) {
         // A single pool is its own average, so 100 trades make no spike here. The farm pays 25 %,
         // too little for the high-APR rule, which leaves the well-scored finding alone.
         scans_add_pool(s, 1, scans_pool(1'000'000'000, 2'000'000'000, 100));
         scans_add_farm(s, 1, kScansQuarterStake, 0, farmed_pool);
       },
       {well_scored}},
      {"the pool's first earning farm counts",
       [&](AppState& s) {
         // The pool's farm without rewards comes first in the list and must be skipped, not taken
         // as the answer; the second one gives the same score of 67 as the row above.
         scans_add_pool(s, 1, scans_pool(1'000'000'000, 2'000'000'000, 100));
         scans_add_farm(s, 0, kScansQuarterStake, 0, farmed_pool);
         scans_add_farm(s, 1, kScansQuarterStake, 0, farmed_pool);
       },
       {well_scored}},
      {"score 57 with a farm",
       [&](AppState& s) {
         // The same pool with 7 trades instead of 100 scores ten points less and drops below the
         // limit.
         scans_add_pool(s, 1, scans_pool(1'000'000'000, 2'000'000'000, 7));
         scans_add_farm(s, 1, kScansQuarterStake, 0, farmed_pool);
       },
       {}},
      {"well-scored pool without a farm",
       [](AppState& s) { scans_add_pool(s, 1, scans_pool(1'000'000'000, 2'000'000'000, 100)); },
       {}},
      {"proposal at exactly 10 % of quorum",
       [](AppState& s) { scans_add_proposal(s, 0, 600, 400, 10'000); },
       {"[ENTER 50] 1 active governance proposal(s). Consider voting with LP tokens."}},
      {"proposals under quorum, one passed",
       [](AppState& s) {
         // The open proposals stand at 900/10'000 = 9 %, at 0 % for want of a base, and at 50 %.
         // The first two are under the 10 % line, while exactly 10 % in the row above is not. The
         // passed one is left out of both counts.
         scans_add_proposal(s, 0, 500, 400, 10'000);
         scans_add_proposal(s, 0, 0, 0, 0);
         scans_add_proposal(s, 0, 5'000, 0, 10'000);
         scans_add_proposal(s, 1, 0, 0, 10'000);
       },
       {"[ENTER 75] 3 active governance proposal(s), 2 under quorum. Your vote has outsized "
        "impact."}},
      {"book with four orders and a 1.98 % spread",
       [](AppState& s) {
         // The best bid is 1'000'000 and the best ask 1'020'000. Their gap of 20'000 over the
         // midpoint of 1'010'000 is 1.98 %, just inside the limit.
         scans_add_book(s,
                        {{1'000'000, 1, 0}, {990'000, 1, 0}, {1'020'000, 1, 1}, {1'050'000, 1, 1}});
       },
       {"[ENTER 55] 1 orderbook(s) with tight spreads (<2%). Active market, good for trading."}},
      {"2.9 % spread, three orders, an empty bid",
       [](AppState& s) {
         scans_add_book(s,
                        {{1'000'000, 1, 0}, {990'000, 1, 0}, {1'030'000, 1, 1}, {1'050'000, 1, 1}});
         // The spread here is about 1 %, so only the number of orders, three instead of four,
         // keeps this book out.
         scans_add_book(s, {{1'000'000, 1, 0}, {990'000, 1, 0}, {1'010'000, 1, 1}});
         // Four orders, but the best bid is 0, which counts as no bid.
         scans_add_book(s, {{0, 1, 0}, {0, 1, 0}, {1, 1, 1}, {2, 1, 1}});
       },
       {}},
      {"every rule in order",
       [&](AppState& s) {
         // The setup order is not the order of the findings: those follow the rules. The tagged
         // pool serves two of them, with 100 trades against an average of 25 and with the score of
         // 67 that its own farm makes count.
         scans_add_farm(s, 5, kScansQuarterStake, 0);
         scans_add_vpool(s, 7, 1'500'000'000);
         for (uint8_t i = 2; i <= 4; ++i) scans_add_pool(s, i, scans_pool(1'000, 1'000, 0));
         scans_add_pool(s, 1, scans_pool(1'000'000'000, 2'000'000'000, 100));
         scans_add_farm(s, 1, kScansQuarterStake, 0, farmed_pool);
         scans_add_proposal(s, 0, 600, 400, 10'000);
         scans_add_book(s,
                        {{1'000'000, 1, 0}, {990'000, 1, 0}, {1'010'000, 1, 1}, {1'050'000, 1, 1}});
       },
       {"[ENTER 41] High APR farm ~125%. Consider LP+stake.",
        "[ENTER 80] Early VP #7 only 1.50 SOL raised. Bonding curve entry.",
        "[ENTER 55] Volume spike: 100 trades (avg 25). High activity pool.", well_scored,
        "[ENTER 50] 1 active governance proposal(s). Consider voting with LP tokens.",
        "[ENTER 55] 1 orderbook(s) with tight spreads (<2%). Active market, good for trading."}},
  };
  for (const ScansCase& c : cases) {
    SCOPED_TRACE(c.name);
    tui_init_state(*state_, Network::Localhost);
    c.setup(*state_);
    EXPECT_EQ(opportunities(), c.findings);
  }
}

TEST(AdvisorScanHelpers, ActionNamesQuorumAndFindingItems) {
  const char* names[] = {"HOLD", "INCREASE", "DECREASE", "ENTER", "EXIT", "REBALANCE", "?", "?"};
  // Goes past 7 to show that higher bits are ignored: 8 names the same action as 0.
  for (uint8_t action = 0; action < 16; ++action) {
    ScanFinding f;
    f.action = action;
    EXPECT_EQ(action_name(f), names[action & 7]) << int(action);
  }

  GovProposal p;
  p.votes_for = 600;
  p.votes_against = 400;
  p.quorum_base = 10'000;
  EXPECT_DOUBLE_EQ(proposal_quorum_pct(p), 10.0);
  p.quorum_base = 0;
  EXPECT_EQ(proposal_quorum_pct(p), 0.0);
  p.votes_for = p.votes_against = p.quorum_base = std::numeric_limits<uint64_t>::max();
  EXPECT_DOUBLE_EQ(proposal_quorum_pct(p), 100.0);  // the sum saturates

  ScanFinding f;
  f.text_len = 4;
  std::copy_n("Risk", 4, f.text.begin());
  // A space, four letters and a semicolon fill six bytes exactly, so no room is needed for a
  // terminator. One byte less gives the error.
  std::array<char, 6> fits;
  auto item = format_finding_item(fits, f);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, " Risk;");
  std::array<char, 5> too_small;
  EXPECT_EQ(format_finding_item(too_small, f).error(), Error::NoSpaceLeft);
}

TEST(AdvisorScanHelpers, RiskIssuesStopAtSixteenAndKeep128Bytes) {
  AdvisorTask task;
  const std::string long_text(200, 'x');
  // Kind 6 is binary 110, and its low two bits are 2. The text of 200 bytes is cut to its first
  // 128.
  add_risk_issue(task, 6, long_text);
  ASSERT_EQ(task.insight_count, 1);
  EXPECT_EQ(task.insights[0].kind, 2);  // low 2 bits
  EXPECT_EQ(task.insights[0].view(), long_text.substr(0, 128));
  // Fifteen more notes fill the list to 16, so the last slot holds number 15. The next call must
  // leave both the count and that slot as they are.
  for (int i = 1; i < 16; ++i) add_risk_issue(task, 1, "note " + std::to_string(i));
  ASSERT_EQ(task.insight_count, 16);
  add_risk_issue(task, 3, "dropped");
  EXPECT_EQ(task.insight_count, 16);
  EXPECT_EQ(task.insights[15].view(), "note 15");
}

// Findings whose texts are `prefix` and their number, with time 0 unless given.
std::vector<ScanFinding> scans_findings(size_t n, std::string_view prefix, size_t first = 0) {
  // `first` moves the numbering, so several batches can form one running sequence. The prefix and
  // number together must fit the finding's text array, as the copy below is unchecked.
  std::vector<ScanFinding> out(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string text = std::string(prefix) + std::to_string(first + i);
    out[i].text_len = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), out[i].text.begin());
  }
  return out;
}

// Adds readers that flatten each output into strings. chat() and log() take the lock themselves,
// so a test calls them before it takes its own; posts() takes none and relies on the caller's.
class AdvisorScanPosts : public AdvisorScans {
 protected:
  // Each line is "role/tag text", oldest first. The advisor's messages have role 1, with tag 3 for
  // the risk scan and 4 for the scout scan.
  std::vector<std::string> chat() {
    StateLock held(*state_);
    std::vector<std::string> out;
    for (size_t k = 0; k < state_->feed.chat.count; ++k) {
      const ChatMessage& m = state_->feed.chat.oldest(k);
      out.push_back(std::to_string(m.role) + "/" + std::to_string(m.tag) + " " +
                    std::string(m.view()));
    }
    return out;
  }
  std::vector<std::string> posts(const Ring<FeedItem, kFeedRingSlots>& ring) {
    std::vector<std::string> out;
    for (size_t k = 0; k < ring.count; ++k) out.push_back(item_text(ring.oldest(k)));
    return out;
  }
  // The form is "role/source/board/thread@time text". Source is 0 for the risk scan and 1 for the
  // scout scan.
  static std::string item_text(const FeedItem& item) {
    return std::to_string(item.role) + "/" + std::to_string(item.source) + "/" +
           std::to_string(item.board) + "/" + std::to_string(item.thread) + "@" +
           std::to_string(item.time) + " " + std::string(item.view());
  }
  std::vector<std::string> log() {
    StateLock held(*state_);
    std::vector<std::string> out;
    for (size_t k = 0; k < state_->event_log.count; ++k) {
      const EventLogEntry& e = state_->event_log.oldest(k);
      out.push_back(std::string(e.text.data(), e.length));
    }
    return out;
  }
};

TEST_F(AdvisorScanPosts, RiskFindingsGoEverywhereButTheRelayWhileAutoPostIsOff) {
  const std::vector<ScanFinding> found = scans_findings(3, "risk ");
  // The count kept by the caller between scans. Starting from 0, three findings are a change, so a
  // chat message is due.
  uint8_t last = 0;
  advisor_post_scan_findings(*state_, found, false, last);
  EXPECT_EQ(last, 3);
  const std::string summary = "Risk: 3 finding(s) - risk 0; risk 1; risk 2;";
  EXPECT_EQ(chat(), std::vector<std::string>{"1/3 " + summary});
  // Taken only now, since both the posting and chat() above lock the state themselves.
  StateLock held(*state_);
  const FeedState& feed = state_->feed;
  ASSERT_EQ(feed.social.count, 1);
  EXPECT_EQ(item_text(feed.social.oldest(0)),
            "3/0/0/0@" + std::to_string(kScansNow) + " Risk scan: 3 finding(s)");
  EXPECT_EQ(posts(feed.feed),
            std::vector<std::string>{"3/0/1/0@" + std::to_string(kScansNow) + " " + summary});
  // With auto-posting off nothing is queued, and the post allowance for the window is not used up
  // either.
  EXPECT_EQ(feed.outbox.count, 0);
  EXPECT_EQ(feed.posts_in_window, 0);
  ASSERT_EQ(feed.findings.count, 3);
  EXPECT_EQ(feed.findings.oldest(2).view(), "risk 2");
  EXPECT_EQ(feed.findings.oldest(2).time, kScansNow);
}

TEST_F(AdvisorScanPosts, AutoPostQueuesTheFeedCopyForTheRelay) {
  state_->feed.agent_auto_post = true;
  const std::vector<ScanFinding> found = scans_findings(2, "chance ");
  uint8_t last = 0;
  advisor_post_scan_findings(*state_, found, true, last);
  const std::string summary = "Scout: 2 finding(s) - chance 0; chance 1;";
  EXPECT_EQ(chat(), std::vector<std::string>{"1/4 " + summary});
  StateLock held(*state_);
  const FeedState& feed = state_->feed;
  EXPECT_EQ(item_text(feed.social.oldest(0)),
            "3/1/0/0@" + std::to_string(kScansNow) + " Scout scan: 2 finding(s)");
  // The scout's feed copy goes to board 0, while the risk scan's goes to board 1. The queued copy
  // must equal the local one in every field shown.
  const std::string post = "3/1/0/0@" + std::to_string(kScansNow) + " " + summary;
  EXPECT_EQ(posts(feed.feed), std::vector<std::string>{post});
  ASSERT_EQ(feed.outbox.count, 1);
  EXPECT_EQ(item_text(feed.outbox.items[feed.outbox.head]), post);
}

TEST_F(AdvisorScanPosts, SameCountPostsAndLogsAgainWithoutAChatMessage) {
  uint8_t last = 0;
  advisor_post_scan_findings(*state_, scans_findings(2, "a"), false, last);
  // The count is again 2, so the chat stays silent although the texts differ. The feeds and the
  // event log still get their entries, because only the chat depends on the count.
  advisor_post_scan_findings(*state_, scans_findings(2, "b"), false, last);
  EXPECT_EQ(chat(), std::vector<std::string>{"1/3 Risk: 2 finding(s) - a0; a1;"});
  EXPECT_EQ(log(), (std::vector<std::string>{"AI Risk: new proposals generated",
                                             "AI Risk: new proposals generated"}));
  {
    StateLock held(*state_);
    EXPECT_EQ(state_->feed.feed.count, 2);
    EXPECT_EQ(state_->feed.social.count, 2);
    EXPECT_EQ(state_->feed.feed.oldest(1).view(), "Risk: 2 finding(s) - b0; b1;");
  }

  // The scan comes back clear: the risk scan says so once; the scout scan says nothing.
  advisor_post_scan_findings(*state_, {}, false, last);
  // Going from 2 to 0 is the change that brings the "clear" message. The next call starts from 0
  // and stays silent, and the scout scan sets its count from 4 to 0 without a word.
  EXPECT_EQ(last, 0);
  advisor_post_scan_findings(*state_, {}, false, last);
  uint8_t scout_last = 4;
  advisor_post_scan_findings(*state_, {}, true, scout_last);
  EXPECT_EQ(scout_last, 0);
  EXPECT_EQ(chat(), (std::vector<std::string>{"1/3 Risk: 2 finding(s) - a0; a1;",
                                              "1/3 Risk scan clear. No issues detected."}));
  // A clear scan adds nothing to the event log or the feed; the two entries are from the scans
  // with findings.
  EXPECT_EQ(log().size(), 2u);
  StateLock held(*state_);
  EXPECT_EQ(state_->feed.feed.count, 2);
}

TEST_F(AdvisorScanPosts, SummaryListsFindingsWhileAt215BytesOrLess) {
  // "Risk: 8 finding(s) -" is 20 bytes and each item 42: after five items the text is 230.
  std::vector<ScanFinding> found = scans_findings(8, std::string(39, 'x'));
  for (ScanFinding& f : found) f.text_len = 40;
  uint8_t last = 0;
  advisor_post_scan_findings(*state_, found, false, last);
  std::string expected = "Risk: 8 finding(s) -";
  // The length is tested before an item is added, not after. Four items make 20 + 4 × 42 = 188
  // bytes, so a fifth still goes in and takes the text past 215, where the list stops. The heading
  // keeps the full count of 8.
  for (int i = 0; i < 5; ++i) expected += " " + std::string(39, 'x') + std::to_string(i) + ";";
  ASSERT_EQ(expected.size(), 230u);
  EXPECT_EQ(chat(), std::vector<std::string>{"1/3 " + expected});
}

TEST_F(AdvisorScanPosts, RingKeepsTheNewest64AndGivenTimes) {
  uint8_t last = 0;
  // Ten rounds of seven make findings 0 to 69. The ring holds 64, so the first six are lost and f6
  // is the oldest. Risk and scout rounds alternate to show that both fill the same ring.
  for (size_t round = 0; round < 10; ++round) {
    std::vector<ScanFinding> found = scans_findings(7, "f", round * 7);
    // This is f69, the last of all. Its own time of 42 must survive, while its neighbour f68, with
    // time 0, is stamped with the present.
    if (round == 9) found[6].time = 42;
    advisor_post_scan_findings(*state_, found, round % 2 == 1, last);
  }
  StateLock held(*state_);
  const FindingsRing& ring = state_->feed.findings;
  ASSERT_EQ(ring.count, 64);
  EXPECT_EQ(ring.oldest(0).view(), "f6");
  EXPECT_EQ(ring.oldest(62).view(), "f68");
  EXPECT_EQ(ring.oldest(62).time, kScansNow);
  EXPECT_EQ(ring.oldest(63).view(), "f69");
  EXPECT_EQ(ring.oldest(63).time, 42);
}

}  // namespace
}  // namespace vmr::tui
