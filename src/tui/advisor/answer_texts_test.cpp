/*
 * Checks the advisor's answer texts byte for byte against states built by hand or by the shared
 * fixture. answers_text runs a describe function under the state's lock and returns exactly the
 * bytes it reports, so a wrong length fails as well as a wrong text. Several tests fix the clock
 * through the state's seam. The cases sit at the edges: empty lists, items beyond a length limit,
 * equal amounts, crossed quotes, unknown bytes in a proposal and buffers one byte too small.
 */
#include "tui/advisor/answer_texts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/tui_state_fixture.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::TuiFixtureKeys;

// The clock seam counts milliseconds; the answers read it as 1,700,000,000 seconds.
constexpr int64_t kAnswersNowMs = 1'700'000'000'000;

// The text a describe function wrote.
template <class Describe>
std::string answers_text(AppState& state, Describe describe) {
  // The buffer is not cleared and carries no terminator, so only the reported n bytes are read.
  std::array<char, kAnswerText> buffer;
  StateLock held(state);
  const uint16_t n = describe(held, state, buffer);
  return std::string(buffer.data(), n);
}

std::string answers_address(const Pubkey& key, size_t chars = kPubkeyBase58Max) {
  return to_base58(key).substr(0, chars);
}

// Fills the next place of the book and counts it; the caller stays within the book's capacity.
// Side 0 is a bid and 1 an ask. The expiry keeps its default.
void answers_add_order(OrderbookAccount& book, uint64_t price, uint64_t amount, uint8_t side,
                       bool active = true) {
  Order& o = book.orders[book.order_count++];
  o.price = price;
  o.amount = amount;
  o.side = side;
  o.active = active;
}

TEST(AdvisorAnswers, Balance) {
  auto empty = tui_new_state(Network::Localhost);
  empty->seams.clock = [] { return kAnswersNowMs; };
  // Neither SOL nor tokens: the note is added. SOL alone is enough to drop it.
  EXPECT_EQ(answers_text(*empty, describe_balance), "SOL: 0.0000 (wallet empty or not loaded)");
  empty->sol_balance = 1'500'000'000;
  EXPECT_EQ(answers_text(*empty, describe_balance), "SOL: 1.5000");

  auto filled = testing::filled_tui_state();
  filled->seams = empty->seams;
  const std::string unknown_label(mint_label(TuiFixtureKeys::unknown_mint0()).view());
  EXPECT_EQ(answers_text(*filled, describe_balance),
            "SOL: 2.5000 | USDC: 12.3457 | " + unknown_label + ": 42.0000");
  // A balance without a symbol is labelled from its mint.
  filled->token_balances[1].symbol_len = 0;
  const std::string mint = answers_address(TuiFixtureKeys::unknown_mint0());
  EXPECT_EQ(answers_text(*filled, describe_balance),
            "SOL: 2.5000 | USDC: 12.3457 | " + mint.substr(0, 4) + ".." +
                mint.substr(mint.size() - 2) + ": 42.0000");
}

TEST(AdvisorAnswers, BalanceListStopsPast479Bytes) {
  auto state = tui_new_state(Network::Localhost);
  for (size_t i = 0; i < kTokenBalances; ++i) {
    TokenBalance& b = state->token_balances[i];
    // With 4 decimals this prints as 1234567.0000, 12 characters, which makes each item 25 bytes.
    b.amount = 12'345'670'000;
    b.decimals = 4;
    b.symbol_len = 8;
    std::copy_n("ABCDEFGH", 8, b.symbol.begin());
  }
  state->token_balance_count = kTokenBalances;
  // 11 bytes, then 25 per item: the 19th item starts at 461 and ends at 486.
  std::string expected = "SOL: 0.0000";
  // A twentieth item would still fit in the 26 bytes left of 512, so it is the 479 limit and not
  // the buffer that ends the list.
  for (int i = 0; i < 19; ++i) expected += " | ABCDEFGH: 1234567.0000";
  EXPECT_EQ(answers_text(*state, describe_balance), expected);
}

TEST(AdvisorAnswers, TopPools) {
  auto state = testing::filled_tui_state();
  const std::string lines =
      "\n USDT/USDC S TVL:170000000000 Fee:4bps addr:" +
      answers_address(TuiFixtureKeys::pool_usdt_usdc(), 12) +
      "\n SOL/USDC S TVL:12000000000 Fee:4bps addr:" +
      answers_address(TuiFixtureKeys::pool_sol_usdc(), 12) + "\n " +
      std::string(mint_label(TuiFixtureKeys::unknown_mint0()).view()) + "/" +
      std::string(mint_label(TuiFixtureKeys::unknown_mint1()).view()) +
      " V TVL:2000000000 Fee:30bps addr:" + answers_address(TuiFixtureKeys::pool_unknown(), 12);
  // Binds n, so that the four-argument function fits answers_text's call with three.
  const auto top = [](uint8_t n) {
    return [n](const StateLock& held, const AppState& s, AnswerBuffer out) {
      return describe_top_pools(held, s, n, out);
    };
  };
  // The empty pool takes the fourth place but gets no line.
  EXPECT_EQ(answers_text(*state, top(4)), "Top 4 of 4 pools by TVL:" + lines);
  // The search starts at 1 to pass over the line break that opens the first item.
  EXPECT_EQ(answers_text(*state, top(1)),
            "Top 1 of 4 pools by TVL:" + lines.substr(0, lines.find("\n", 1)));
  {
    // The block releases this lock before answers_text takes its own.
    StateLock held(*state);
    ASSERT_TRUE(pool_map_remove(held, state->pool_map, TuiFixtureKeys::pool_empty()));
  }
  EXPECT_EQ(answers_text(*state, top(5)), "Top 3 of 3 pools by TVL:" + lines);
}

TEST(AdvisorAnswers, OnePool) {
  PoolInfo pool;
  pool.pool.amp = 1;
  pool.pool.paused = true;
  pool.pool.fee_bps = 30;
  pool.pool.balance0 = 1'500'000;
  pool.pool.balance1 = 2'000'000'000;
  pool.decimals0 = 6;
  pool.pool.trade_count = 12;
  pool.pool.lp_supply = 777;
  pool.tvl = 2'001'500'000;
  pool.address = fixture_key(0x91);
  std::array<char, kAnswerText> buffer;
  uint16_t n = describe_pool(pool, buffer);
  EXPECT_EQ(std::string(buffer.data(), n),
            "???"
            "/??? | Volatile | Amp:1 | Fee:30bps PAUSED\nBal0:1.5000 Bal1:2.0000 | "
            "Trades:12\nLP:777 | TVL:2001500000 | addr:" +
                answers_address(fixture_key(0x91)));

  auto state = testing::filled_tui_state();
  {
    StateLock held(*state);
    // The record is copied under the lock, so describe_pool can read it after the release.
    pool = *pool_map_get(held, state->pool_map, TuiFixtureKeys::pool_sol_usdc());
  }
  n = describe_pool(pool, buffer);
  EXPECT_EQ(std::string(buffer.data(), n),
            "SOL/USDC | Stable | Amp:100 | Fee:4bps\nBal0:5.0000 Bal1:7000.0000 | Trades:250\nLP:" +
                std::to_string(pool.pool.lp_supply) +
                " | TVL:12000000000 | addr:" + answers_address(TuiFixtureKeys::pool_sol_usdc()));
}

TEST(AdvisorAnswers, FindingsOfTheScans) {
  auto state = tui_new_state(Network::Localhost);
  state->seams.clock = [] { return kAnswersNowMs; };
  // 0.05 SOL and nothing else: neither scan reports anything. At 0.2 SOL the same wallet is told
  // to diversify.
  state->sol_balance = 50'000'000;
  EXPECT_EQ(answers_text(*state, describe_risk_issues),
            "0 risk issues found. Portfolio looks healthy.");
  EXPECT_EQ(answers_text(*state, describe_opportunities), "No opportunities found right now.");
  state->sol_balance = 200'000'000;
  FarmAccount farm;
  // 6,000 a second over 31,536,000 seconds is 1,500 times the stake; the answer shows this rate as
  // 99999%+.
  farm.reward_rate = 6'000;
  farm.total_staked = 126'144'000;  // 150,000 % a year
  state->farms.push(fixture_key(0xB0), farm);
  EXPECT_EQ(answers_text(*state, describe_risk_issues),
            "1 risk issue(s):\n- [DECREASE] Only SOL in wallet. Consider diversifying into "
            "stables or LP.");
  EXPECT_EQ(answers_text(*state, describe_opportunities),
            "1 opportunity(s):\n- [ENTER] High APR farm ~99999%+. Consider LP+stake. (90%)");
}

TEST(AdvisorAnswers, FarmsAndStatus) {
  auto state = testing::filled_tui_state();
  EXPECT_EQ(answers_text(*state, describe_status),
            "WS:DOWN | RPC:OK | Slot:123456 | Pools:4 | Farms:2 | VPools:3");
  FarmAccount ended;
  ended.end_time = 1'600'000'000;
  ended.total_staked = 2'500'000'000;
  ended.reward_rate = 7;
  state->farms.push(fixture_key(0xD1), ended);
  {
    state->seams.clock = [] { return kAnswersNowMs; };
    EXPECT_EQ(answers_text(*state, describe_farms),
              "3 farm(s):\n- ACTIVE Staked:0.01 Rate:1000/s\n- ACTIVE Staked:0.01 Rate:1000/s\n- "
              "ENDED Staked:2.50 Rate:7/s");
  }
  {
    // A clock before 1970 counts as 0: an end time of 1 is still ahead.
    state->seams.clock = [] { return -5'000; };
    state->farms.clear();
    ended.end_time = 1;
    state->farms.push(fixture_key(0xD1), ended);
    // Unclamped, the clock would be -5 seconds and even an end time of 0 would lie ahead; the
    // expected ENDED shows the clamp.
    ended.end_time = 0;
    state->farms.push(fixture_key(0xD2), ended);
    EXPECT_EQ(answers_text(*state, describe_farms),
              "2 farm(s):\n- ACTIVE Staked:2.50 Rate:7/s\n- ENDED Staked:2.50 Rate:7/s");
  }
  // An empty list is answered before the clock is read.
  state->seams.clock = {};
  state->farms.clear();
  EXPECT_EQ(answers_text(*state, describe_farms), "No active farms found.");
}

TEST(AdvisorAnswers, VirtualPoolsMostRaisedFirstEightListed) {
  auto state = tui_new_state(Network::Localhost);
  // SOL raised, in tenths, of twelve selected slots; equal amounts keep list order.
  const uint64_t tenths[] = {10, 50, 30, 50, 20, 80, 5, 70, 60, 40, 90, 50};
  const auto add = [&](uint32_t id, uint64_t raised, uint8_t status, bool present) {
    VpoolSummary& s = state->vpools.slots[state->vpools.slot_count++];
    s.present = present;
    s.slot.status = status;
    s.slot.pool_id = id;
    s.slot.sol_raised = raised;
    // Each price is (1,000,000 + 1,000) / 1e9 = 0.001001 SOL: 2,000 sold at this slope add 1,000
    // lamports.
    s.slot.base_price = 1'000'000;
    s.slot.tokens_sold = 2'000;
    s.slot.slope = 500'000'000;  // 1,000 sold add 0.5 lamports
    const std::string symbol = "S" + std::to_string(id);
    // A name read from the chain is one item's field: its line break begins no item.
    const std::string name = "Coin " + std::to_string(id) + (id == 11 ? "\n $S0 (x)" : "");
    std::copy(symbol.begin(), symbol.end(), s.slot.symbol.begin());
    std::copy(name.begin(), name.end(), s.slot.name.begin());
  };
  // Ids run from 1; a tenth of a SOL is 100,000,000 lamports.
  for (uint32_t i = 0; i < 12; ++i) add(i + 1, tenths[i] * 100'000'000, 1, true);
  // At 99 SOL each of these three would head the list if its filter let it through.
  add(20, 99'000'000'000, 2, true);   // graduated
  add(21, 99'000'000'000, 1, false);  // not present
  add(0, 99'000'000'000, 1, true);    // no pool id
  std::string expected = "12 active memecoin(s):";
  // By amount 90, 80, 70, 60, then ids 2, 4 and 12 with 50 each in list order, then 40. At 397
  // bytes the text is below the 451 limit, so the cap of eight ends it.
  for (uint32_t id : {11, 6, 8, 9, 2, 4, 12, 10}) {
    const double sol = static_cast<double>(tenths[id - 1]) / 10;
    // One number fills both fields, since the expected progress in percent equals the SOL raised:
    // 9 SOL reads 9%.
    expected += fmt::format("\n $S{0} (Coin {0}{2}) {1:.0f}% | {1:.2f} SOL | Price:0.001001", id,
                            sol, id == 11 ? "? $S0 (x)" : "");
  }
  EXPECT_EQ(answers_text(*state, describe_virtual_pools), expected);

  state->vpools.slot_count = 0;
  EXPECT_EQ(answers_text(*state, describe_virtual_pools), "No active virtual pools.");
}

TEST(AdvisorAnswers, OrderBooks) {
  auto filled = testing::filled_tui_state();
  // The second book has no live orders: it counts in the total and gets no line. The spread is
  // 20,000 over the middle 1,000,000.
  EXPECT_EQ(answers_text(*filled, describe_orderbooks),
            "2 orderbook(s) (1 active):\n 2 orders | Bid:990000 Ask:1010000 Spread:2.00% | "
            "Buy:500 Sell:300");

  struct Case {
    const char* name;
    void (*fill)(OrderbookAccount&);
    std::string line;
  };
  const Case cases[] = {
      {"bids only", [](OrderbookAccount& b) { answers_add_order(b, 990'000, 500, 0); },
       "\n 1 orders (bids only) | Buy:500 Sell:0"},
      {"asks only", [](OrderbookAccount& b) { answers_add_order(b, 1'010'000, 300, 1); },
       "\n 1 orders (asks only) | Buy:0 Sell:300"},
      {"crossed quotes",
       [](OrderbookAccount& b) {
         answers_add_order(b, 1'010'000, 500, 0);
         answers_add_order(b, 990'000, 300, 1);
       },
       "\n 2 orders | Bid:1010000 Ask:990000 | Buy:500 Sell:300"},
      {"bid at 0",
       [](OrderbookAccount& b) {
         // A bid of 0 is still shown as a quote, only without a spread; the inactive ask at 6 adds
         // neither to the 2 orders nor to Sell.
         answers_add_order(b, 0, 500, 0);
         answers_add_order(b, 5, 300, 1);
         answers_add_order(b, 6, 300, 1, false);
       },
       "\n 2 orders | Bid:0 Ask:5 | Buy:500 Sell:300"},
  };
  auto state = tui_new_state(Network::Localhost);
  EXPECT_EQ(answers_text(*state, describe_orderbooks), "No orderbooks found.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state->orderbooks.clear();
    OrderbookAccount book;
    c.fill(book);
    state->orderbooks.push(fixture_key(0xC0), book);
    EXPECT_EQ(answers_text(*state, describe_orderbooks), "1 orderbook(s) (1 active):" + c.line);
  }

  state->orderbooks.clear();
  OrderbookAccount idle;
  answers_add_order(idle, 990'000, 500, 0, false);
  state->orderbooks.push(fixture_key(0xC0), idle);
  // The first book holds an inactive order, this second one an active but expired order; neither
  // counts as live.
  idle.orders[0].active = true;
  idle.orders[0].expiry = 1;  // long expired
  state->orderbooks.push(fixture_key(0xC1), idle);
  EXPECT_EQ(answers_text(*state, describe_orderbooks),
            "2 orderbook(s) (0 active):\nAll books empty.");
}

TEST(AdvisorAnswers, Proposals) {
  auto state = testing::filled_tui_state();
  // Type 9 and status 7 lie outside the known values, and no votes were cast: placeholders and
  // 0.0% instead of a missing line.
  GovProposal odd;
  odd.proposal_type = 9;
  odd.status = 7;
  odd.value = 5;
  odd.quorum_base = 10'000;
  state->proposals.push(fixture_key(0xD3), odd);
  EXPECT_EQ(answers_text(*state, describe_proposals),
            "4 proposal(s) (1 voting, 1 passed):"
            "\n Fee Change [Voting] Val:30 | Vote:60.0% For | Quorum:10.0%"
            "\n Amp Change [Passed] Val:30 | Vote:60.0% For | Quorum:10.0%"
            "\n Pause/Unpause [Executed] Val:30 | Vote:60.0% For | Quorum:10.0%"
            "\n Unknown [?] Val:5 | Vote:0.0% For | Quorum:0.0%");
  state->proposals.clear();
  EXPECT_EQ(answers_text(*state, describe_proposals), "No governance proposals found.");
}

TEST(AdvisorAnswers, ProposalReaders) {
  GovProposal p;
  const char* types[] = {"Fee Change", "Amp Change", "Admin Fee", "Pause/Unpause",
                         "Authority Transfer"};
  // 0 and 6 are the neighbours of the valid range 1 to 5; type t has its name at index t - 1.
  for (uint8_t t = 0; t <= 6; ++t) {
    p.proposal_type = t;
    const auto type = proposal_type_of(p);
    ASSERT_EQ(type.has_value(), t >= 1 && t <= 5) << int(t);
    if (type) {
      EXPECT_EQ(proposal_type_name(*type), types[t - 1]);
    }
  }
  const char* statuses[] = {"Voting", "Passed", "Rejected", "Executed", "Cancelled"};
  for (uint8_t s = 0; s <= 5; ++s) {
    p.status = s;
    const auto status = proposal_status_of(p);
    ASSERT_EQ(status.has_value(), s <= 4) << int(s);
    if (status) {
      EXPECT_EQ(proposal_status_name(*status), statuses[s]);
    }
  }
  // 30 / (30 + 10) is 75 %; without votes the share is 0.
  p.votes_for = 30;
  p.votes_against = 10;
  EXPECT_DOUBLE_EQ(proposal_vote_pct(p), 75.0);
  p.votes_for = p.votes_against = 0;
  EXPECT_EQ(proposal_vote_pct(p), 0.0);
}

TEST(AdvisorAnswers, BoundedFormatters) {
  // 14 bytes are exactly " | SOL: 1.5000", so a full buffer still succeeds and no byte is kept for
  // a terminator; the one letter more of USDC makes 15.
  std::array<char, 14> buffer;
  EXPECT_EQ(*format_plain_text(buffer, "abc"), "abc");
  EXPECT_EQ(*format_spaced_text(buffer, "abc"), " abc");
  EXPECT_EQ(*format_holding_item(buffer, "SOL", 1.5), " | SOL: 1.5000");
  EXPECT_EQ(format_holding_item(buffer, "USDC", 1.5).error(), Error::NoSpaceLeft);
  EXPECT_EQ(format_spaced_text(std::span(buffer).first(3), "abc").error(), Error::NoSpaceLeft);
  EXPECT_EQ(format_plain_text(std::span(buffer).first(2), "abc").error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace vmr::tui
