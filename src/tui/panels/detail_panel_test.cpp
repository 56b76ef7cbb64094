/*
 * Exercises the pool detail panel on in-memory screens, along with the pair-price scan behind its
 * list of price differences. The scan tests pass hand-built PoolInfo lists straight to
 * scan_pair_prices, and the price cell test draws one cell from a PoolInfo. The other panel tests
 * work on an AppState, which they fill first where a pool is needed, and detail_test_draw then
 * draws the whole panel under the state lock. Expected values are full rows, text fragments and
 * cell styles, so theme 0 is installed before anything is drawn or compared. Where a pool is drawn
 * from state, the clock seam is fixed, which makes order expiry repeatable.
 */
#include "tui/panels/detail_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/tui_screen.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;
using testing::tui_screen_text_at;

// The fixed current time in Unix seconds. The clock seam is given this value times 1000 because it
// works in milliseconds, while order expiries are written in seconds and use it directly.
constexpr int64_t kDetailTestNow = 1'800'000'000;

// A pool of the fixture's pair (mints 2 and 3) priced `balance1 / balance0`.
testing::PoolFields detail_test_fields(uint64_t balance0, uint64_t balance1, uint64_t fee_bps) {
  // Fields not set here keep the fixture's defaults, and the exact screens below depend on them:
  // amp 100 with target 200, LP supply 3.00, 7 trades, volumes 5000 and 6000.
  testing::PoolFields fields;
  fields.balance0 = balance0;
  fields.balance1 = balance1;
  fields.fee_bps = fee_bps;
  return fields;
}

// Builds a pool record without any AppState. The second mint is fixed, so mint_tag alone decides
// the pair: pools with equal tags are compared by the scan, pools with different tags are not.
PoolInfo detail_test_info(uint64_t balance0, uint64_t balance1, uint64_t fee_bps,
                          uint8_t mint_tag = 2) {
  PoolInfo info;
  info.pool.mint0 = testing::fixture_key(mint_tag);
  info.pool.mint1 = testing::fixture_key(3);
  info.pool.balance0 = balance0;
  info.pool.balance1 = balance1;
  info.pool.fee_bps = fee_bps;
  return info;
}

// The pool's order book, holding `orders` from slot 0.
void detail_test_push_book(AppState& state, const Pubkey& pool, const std::vector<Order>& orders) {
  // The order count takes in every order given, expired ones too, which is why the panel can show
  // 2/3 active. The orders must fit the book's fixed array, since the copy does not check. The
  // book sits under its own key, 0x60, so the panel has to find it by its pool field.
  OrderbookAccount book;
  book.pool = pool;
  book.order_count = static_cast<uint8_t>(orders.size());
  std::copy(orders.begin(), orders.end(), book.orders.begin());
  state.orderbooks.push(testing::fixture_key(0x60), book);
}

// The lock is taken only here, after the test has filled the state, and is held for the whole draw
// because the panel requires it as an argument.
Screen detail_test_draw(AppState& state, const SelectedPool& selected, int rows, int cols) {
  Screen screen(rows, cols);
  StateLock held(state);
  draw_pool_detail_panel(held, screen.window(), state, selected);
  return screen;
}

// Pads an expected row with spaces to the screen width, since tui_screen_row returns the full row.
// A text longer than the width would be cut, not reported.
std::string detail_test_row(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The spread must be above 10 bps and also above the sum of both fees. A price of 1.002 against
// 1.000 is 20 bps: fees of 4 and 5 leave 11 net, fees of 10 and 10 leave nothing, and 1.001 gives
// exactly 10 bps, which is not enough even without fees.
TEST(TuiDetailPanel, PairScanFindsSpreadsThatBeatTheFees) {
  struct Case {
    const char* name;
    uint64_t dear_balance1;
    uint64_t dear_fee;
    uint64_t cheap_fee;
    uint8_t found;
    uint16_t spread;
    uint16_t net;
  };
  const std::vector<Case> cases = {
      {"spread 20, fees 4 and 5", 1'002'000'000, 4, 5, 1, 20, 11},
      {"fees eat the spread", 1'002'000'000, 10, 10, 0, 0, 0},
      {"exactly 10 bps", 1'001'000'000, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The dearer pool first (larger TVL), then a pool of another pair, then the cheaper one.
    const std::vector<PoolInfo> pools = {
        detail_test_info(1'000'000'000, c.dear_balance1, c.dear_fee),
        detail_test_info(1'000'000'000, 5'000'000'000, 0, 0x70), detail_test_info(0, 9, 0),
        detail_test_info(1'000'000'000, 1'000'000'000, c.cheap_fee)};
    // A fresh result array for each case, so that no entry from an earlier case can satisfy the
    // checks.
    std::array<ArbOpportunity, kArbOpportunities> found{};
    ASSERT_EQ(scan_pair_prices(pools, found), c.found) << c.name;
    if (c.found == 0) continue;
    EXPECT_EQ(found[0].low_price, 1'000'000u) << c.name;
    // With balance0 at 10^9, the price scaled by 10^6 is balance1 / 1000, so 1'002'000'000 becomes
    // 1'002'000.
    EXPECT_EQ(found[0].high_price, c.dear_balance1 / 1000) << c.name;
    // Indexes count the priced pools: the empty one is skipped.
    EXPECT_EQ(found[0].low_index, 2) << c.name;
    // The order of the list does not decide the direction: the dearer pool comes first and still
    // has to be reported as the high side.
    EXPECT_EQ(found[0].high_index, 0) << c.name;
    EXPECT_EQ(found[0].spread_bps, c.spread) << c.name;
    EXPECT_EQ(found[0].net_bps, c.net) << c.name;
  }
}

// Shows that the limit of four applies to the groups in the order they are met, and that sorting
// comes afterwards.
TEST(TuiDetailPanel, PairScanKeepsFourLargestNetFirst) {
  std::vector<PoolInfo> pools;
  // Six pairs, each a pool at 1.0 and one at 1.0 + k%.
  for (uint8_t pair = 0; pair < 6; ++pair) {
    // Both pools of a pair share a mint tag from 0x20 on and are pushed together, so pair k holds
    // the indexes 2k and 2k + 1.
    pools.push_back(
        detail_test_info(1'000'000'000, 1'000'000'000, 0, static_cast<uint8_t>(0x20 + pair)));
    // Each step adds 1% to the price, so with no fees the net is 100 bps times pair + 1. Pairs 4
    // and 5 would give 500 and 600 bps, more than any pair reported.
    pools.push_back(detail_test_info(1'000'000'000, 1'000'000'000 + 10'000'000ull * (pair + 1), 0,
                                     static_cast<uint8_t>(0x20 + pair)));
  }
  std::array<ArbOpportunity, kArbOpportunities> found{};
  ASSERT_EQ(scan_pair_prices(pools, found), 4);
  // The first four groups met, sorted by net: 400, 300, 200, 100 bps.
  EXPECT_EQ(found[0].net_bps, 400);
  EXPECT_EQ(found[3].net_bps, 100);
  // The largest reported net belongs to pair 3: pool 6 at 1.00 and pool 7 at 1.04, which is 400
  // bps.
  EXPECT_EQ(found[0].low_index, 6);
  EXPECT_EQ(found[0].high_index, 7);
  // One priced pool: nothing.
  EXPECT_EQ(scan_pair_prices(std::span(pools.data(), 1), found), 0);
}

// Covers the two ways of having no pool to draw: an empty selection, which shows the help text,
// and a selected address that the state does not hold, which shows an error in the negative
// colour.
TEST(TuiDetailPanel, NothingSelectedOrUnknownPool) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  const Screen none = detail_test_draw(*state, SelectedPool{}, 8, 50);
  EXPECT_EQ(tui_screen_row(none, 1), detail_test_row("  No pool selected", 50));
  EXPECT_TRUE(cell_at(none, 1, 2).style.bold);
  EXPECT_EQ(tui_screen_row(none, 3), detail_test_row("  1. Press 2 to open the Pools panel", 50));
  EXPECT_EQ(tui_screen_row(none, 5), detail_test_row("  3. Press b or Esc to deselect", 50));
  // The state is still empty, so this address cannot be found although the selection is set.
  const Screen missing =
      detail_test_draw(*state, SelectedPool{testing::fixture_key(0x40), true}, 8, 50);
  EXPECT_EQ(tui_screen_row(missing, 1), detail_test_row("  Pool not found in state.", 50));
  EXPECT_EQ(cell_at(missing, 1, 2).style, palette_style(PaletteSlot::Negative));
}

// Checks the title, the ramp line and the choice of layout. In these cases amp 1 is titled
// volatile and amp 2 stable, and the ramp line appears only where the target differs from the
// current amp.
TEST(TuiDetailPanel, KindRampAndLayoutByWidth) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kDetailTestNow * 1000; };
  const Pubkey address = testing::fixture_key(0x40);
  const SelectedPool selected{address, true};
  struct Case {
    uint64_t amp;
    uint64_t target;
    uint8_t paused;
    const char* title;
    bool ramp;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, " 8qbH..eR/CktR..y8 volatile", false},
      {2, 2, 1, " 8qbH..eR/CktR..y8 stable [PAUSED]", false},
      {2, 5, 0, " 8qbH..eR/CktR..y8 stable", true},
  };
  for (const Case& c : cases) {
    testing::PoolFields fields = detail_test_fields(1'000'000'000, 2'000'000'000, 4);
    fields.amp = c.amp;
    fields.target_amp = c.target;
    fields.paused = c.paused;
    // Every case writes to the same address, so the panel must show the newest values and not
    // those of the case before.
    testing::tui_put_pool(*state, address, fields);
    // One column short of 80 keeps the compact layout, even though 20 rows would be enough for the
    // wide one.
    const Screen compact = detail_test_draw(*state, selected, 20, 79);
    EXPECT_EQ(tui_screen_row(compact, 0), detail_test_row(c.title, 79)) << c.title;
    EXPECT_EQ(tui_screen_text_at(compact, 1, 0, 10), " Address: ");
    // The ramp line takes the row right below the parameters, which is blank when the amp is not
    // changing.
    EXPECT_EQ(tui_screen_row(compact, 10), detail_test_row(c.ramp ? "   Ramping: 2 -> 5" : "", 79))
        << c.title;
    // The smallest screen that gets the wide layout: 80 columns, and 17 rows of which the title
    // takes one, leaving a body of 16.
    const Screen wide = detail_test_draw(*state, selected, 17, 80);
    EXPECT_EQ(tui_screen_text_at(wide, 1, 0, 1), "+") << c.title;
    EXPECT_NE(tui_screen_row(wide, 1).find("Balances"), std::string::npos);
    EXPECT_EQ(tui_screen_row(wide, 5).find(" Ramping -> 5") != std::string::npos, c.ramp)
        << tui_screen_row(wide, 5);
  }
  // 80 columns but a body of 15 rows: still compact.
  const Screen low = detail_test_draw(*state, selected, 16, 80);
  EXPECT_EQ(tui_screen_text_at(low, 1, 0, 10), " Address: ");
}

// Compares the compact layout row by row, with a book and a second pool of the same pair so that
// every section has something to show except the price history.
TEST(TuiDetailPanel, CompactExactScreenWithBookAndScan) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kDetailTestNow * 1000; };
  const Pubkey address = testing::fixture_key(0x40);
  testing::PoolFields fields = detail_test_fields(1'000'000'000, 1'002'000'000, 4);
  // The fixture's target amp differs from its amp, so without this line a ramp line would appear
  // below the parameters.
  fields.target_amp = fields.amp;
  testing::tui_put_pool(*state, address, fields);
  // The second pool has smaller balances and a price of exactly 1.0, so it is listed as P1.
  // Against P0 at 1.002 the spread is 20 bps, and fees of 4 and 5 leave the +11bp expected below.
  testing::tui_put_pool(*state, testing::fixture_key(0x41),
                        detail_test_fields(900'000'000, 900'000'000, 5));
  // The third order expires exactly at the current time and must already count as expired. If it
  // were active, the best ask would be 1.000000 instead of 1.010000. The first two leave the
  // expiry at its default and stay active.
  detail_test_push_book(
      *state, address,
      {Order{.price = 990'000, .amount = 1'000'000'000, .side = 0, .active = true},
       Order{.price = 1'010'000, .amount = 2'000'000'000, .side = 1, .active = true},
       Order{
           .price = 1'000'000, .amount = 1, .expiry = kDetailTestNow, .side = 1, .active = true}});
  const Screen screen = detail_test_draw(*state, SelectedPool{address, true}, 26, 60);
  std::array<char, kPubkeyBase58Max> buffer{};
  const std::string base58(pubkey_to_base58(address, buffer));
  // Unknown mints are labelled by their shortened addresses.
  const std::vector<std::string> want = {
      " 8qbH..eR/CktR..y8 stable",
      " Address: " + base58,
      "",
      " Balances",
      "   8qbH..eR: 1.00",
      "   CktR..y8: 1.00",
      "   LP Supply: 3.00",
      "",
      " Parameters",
      "   Amp: 100  Fee: 4 bps  Admin: 50%",
      "",
      " Trade Stats",
      "   Trades: 7  Vol0: 5000  Vol1: 6000",
      "",
      " 24h Price",
      "   No candle data",
      "",
      " Orderbook",
      "   2/3 active orders",
      "   Best Bid: 0.990000",
      "   Best Ask: 1.010000",
      "   Spread: 0.020000 (2.0%)",
      " Arb Opportunities:",
      "   P1>P0 +11bp (20bp spread)",
  };
  testing::tui_expect_screen_rows(screen, want);
  EXPECT_TRUE(cell_at(screen, 0, 1).style.bold);
  // Column 19 is the first letter of the pool kind, after a space, two 8-character labels with a
  // slash between them, and another space.
  EXPECT_EQ(cell_at(screen, 0, 19).style.fg, palette_colour(PaletteSlot::StablePool));
  // Rows 19, 20, 21 and 23 are the best bid, the best ask, the spread and the price difference
  // line.
  EXPECT_EQ(cell_at(screen, 19, 3).style, palette_style(PaletteSlot::Positive));
  EXPECT_EQ(cell_at(screen, 20, 3).style, palette_style(PaletteSlot::Negative));
  EXPECT_EQ(cell_at(screen, 21, 3).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 23, 3).style, palette_style(PaletteSlot::Positive));
}

// Compares the wide layout row by row, borders included. The fixture's target amp is kept here, so
// the parameters cell also shows the ramp to 200.
TEST(TuiDetailPanel, WideExactScreenWithOrders) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kDetailTestNow * 1000; };
  const Pubkey address = testing::fixture_key(0x40);
  testing::PoolFields fields = detail_test_fields(1'000'000'000, 2'000'000'000, 4);
  // The number is printed unsigned, yet its colour depends on the signed reading, so this value
  // checks both at once.
  fields.admin_fee0 = ~uint64_t{0};  // negative when read as signed
  fields.admin_fee1 = 0;
  testing::tui_put_pool(*state, address, fields);
  // The last order expired five seconds ago, so it is counted in the total of three but missing
  // from the order rows and from the buy and sell counts.
  detail_test_push_book(
      *state, address,
      {Order{.price = 990'000, .amount = 1'000'000'000, .side = 0, .active = true},
       Order{.price = 1'010'000, .amount = 2'000'000'000, .side = 1, .active = true},
       Order{.price = 1'000'000,
             .amount = 5,
             .expiry = kDetailTestNow - 5,
             .side = 0,
             .active = true}});
  // Depth bars are relative to the largest order shown: the amount of 2.00 fills all nine cells,
  // and 1.00 fills four and shades a fifth.
  const Screen screen = detail_test_draw(*state, SelectedPool{address, true}, 24, 80);
  testing::tui_expect_screen_rows(
      screen,
      {
          " 8qbH..eR/CktR..y8 stable",
          "+- Balances ----------------------------+- Parameters -------------------------+",
          "| 8qbH..eR: 1.00                        | Amp: 100                             |",
          "| CktR..y8: 2.00                        | Fee: 4 bps                           |",
          "| LP: 3.00                              | Admin Fee: 50%                       |",
          "|                                       | Ramping -> 200                       |",
          "|                                       |                                      |",
          "|                                       |                                      |",
          "|                                       |                                      |",
          "+- 24h Price ---------------------------+- Trade Stats ------------------------+",
          "| No candle data                        | Trades: 7                            |",
          "|                                       | Vol 0: 5000                          |",
          "|                                       | Vol 1: 6000                          |",
          "|                                       |                                      |",
          "|                                       | Admin Fee0: 18446744073709551615     |",
          "|                                       | Admin Fee1: 0                        |",
          "+- Orderbook ---------------------------+- Orders -----------------------------+",
          "| 2/3 active                            | Side  Price      Amount              |",
          "| Bid: 0.990000                         | BUY   0.990000   1.00      ████░     |",
          "| Ask: 1.010000                         | SELL  1.010000   2.00      █████████ |",
          "| Spread: 0.0200 (2.0%)                 |                                      |",
          "| Buy: 1  Sell: 1                       |                                      |",
          "|                                       |                                      |",
          "+---------------------------------------+--------------------------------------+",
      });
  // A negative admin fee in the warning colour, a zero one in the text colour.
  EXPECT_EQ(cell_at(screen, 14, 42).style, palette_style(PaletteSlot::Warning));
  // Column 42 is where the text of the right-hand cells starts, after the border in column 40 and
  // one space.
  EXPECT_EQ(cell_at(screen, 15, 42).style, palette_style(PaletteSlot::Text));
  // The depth bars from the cell's column 28, in the side colours.
  EXPECT_EQ(cell_at(screen, 18, 69).style.fg, palette_colour(PaletteSlot::Positive));
  // Column 69 is the border in column 40, plus one, plus the bar's offset of 28 within the cell.
  EXPECT_EQ(cell_at(screen, 19, 69).style.fg, palette_colour(PaletteSlot::Negative));
}

// A book whose orders have all expired is not the same as a missing book: the orders cell shows
// its fallback text, while the book cell still prints counts of zero.
TEST(TuiDetailPanel, WideOrdersCellWithOnlyExpiredOrders) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kDetailTestNow * 1000; };
  const Pubkey address = testing::fixture_key(0x40);
  testing::tui_put_pool(*state, address, detail_test_fields(1'000'000'000, 2'000'000'000, 4));
  detail_test_push_book(
      *state, address,
      {Order{.price = 990'000, .amount = 1, .expiry = kDetailTestNow, .side = 0, .active = true},
       Order{.price = 1'010'000, .amount = 1, .expiry = 1, .side = 1, .active = true}});
  // Both expiry boundaries are in this book: one order expires exactly now, the other long ago.
  const Screen screen = detail_test_draw(*state, SelectedPool{address, true}, 24, 80);
  const std::string text = screen_text(screen);
  EXPECT_NE(text.find(" No active orders"), std::string::npos) << text;
  EXPECT_NE(text.find(" Buy: 0  Sell: 0"), std::string::npos) << text;
}

// Draws the price cell alone, with no state or lock, through its three forms: chart with candle
// line, chart without it, and fallback text.
TEST(TuiDetailPanel, PriceCellChartAndCurrentCandle) {
  install_theme(0);
  PoolInfo info = detail_test_info(1'000'000'000, 1'000'000'000, 4);
  // Marks slot 5 as the current hour, so the candle line must come from there and not from slot 4,
  // the only one with volume.
  info.pool.hourly_index = 5;
  info.pool.hourly_candles[4] = {.open = 900'000, .volume = 1};
  // Deltas are distances from the open, scaled by 10^6: high and close are added and low is
  // subtracted, giving 1.02, 1.005 and 0.99.
  info.pool.hourly_candles[5] = {
      .open = 1'000'000, .high_delta = 20'000, .low_delta = 10'000, .close_delta = 5'000};
  Screen screen(4, 50);
  draw_detail_price(screen.window(), info);
  // The chart in columns 1 to 36 (right-aligned there), the current candle on row 3 (its volume
  // is 0 but its open is not).
  EXPECT_GE(cell_at(screen, 1, 36).ch, kBrailleBase);
  // The column after the chart stays blank, which fixes its right edge at column 36.
  EXPECT_EQ(cell_at(screen, 1, 37).ch, U' ');
  EXPECT_EQ(tui_screen_row(screen, 3),
            detail_test_row(" now: O=1.0000 H=1.0200 L=0.9900 C=1.0050", 50));
  EXPECT_EQ(cell_at(screen, 3, 1).style, palette_style(PaletteSlot::Dim));
  // Three rows: no room for the candle line; no candles: the fallback text.
  Screen short_cell(3, 50);
  draw_detail_price(short_cell.window(), info);
  EXPECT_EQ(tui_screen_row(short_cell, 2), std::string(50, ' '));
  // With every candle zeroed there is neither an open nor a volume left, so the cell has nothing
  // to chart.
  info.pool.hourly_candles = {};
  Screen empty(4, 50);
  draw_detail_price(empty.window(), info);
  EXPECT_EQ(tui_screen_row(empty, 0), detail_test_row(" No candle data", 50));
}

}  // namespace
}  // namespace vmr::tui
