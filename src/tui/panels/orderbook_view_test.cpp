/*
 * Checks the depth tables on their own and the whole view as rendered screens. The helpers build
 * books from order lists, draw them into a screen while holding the state lock, and compose
 * expected rows cell by cell. Each view test installs theme 0, fixes the clock and pushes books in
 * display order, because the first one becomes the ladder and later ones the summaries. Rows are
 * compared as text, and colours are checked on single cells.
 */
#include "tui/panels/orderbook_view.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/tui_screen.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;

// In seconds, like the order expiries; the clock seam is given this value times 1000.
constexpr int64_t kOrderbookTestNow = 1'800'000'000;
constexpr uint64_t kOrderbookTestMax = std::numeric_limits<uint64_t>::max();

// The default expiry of 0 does not expire an order: such orders count as live in the screens
// below.
Order orderbook_test_order(uint8_t side, uint64_t price, uint64_t amount, bool active = true,
                           int64_t expiry = 0) {
  Order order;
  order.side = side;
  order.price = price;
  order.amount = amount;
  order.active = active;
  order.expiry = expiry;
  return order;
}

// Copies no more orders than the account has slots, while the count byte is taken from the length
// of the whole list.
OrderbookAccount orderbook_test_book(uint8_t pool_tag, const std::vector<Order>& orders) {
  OrderbookAccount book;
  book.pool = testing::fixture_key(pool_tag);
  for (size_t i = 0; i < orders.size() && i < kOrderbookSlots; ++i) book.orders[i] = orders[i];
  book.order_count = static_cast<uint8_t>(orders.size());
  return book;
}

// The leading characters of the pool's base58 address, to match the shortened form in the title
// and the summaries.
std::string orderbook_test_address(uint8_t pool_tag, size_t keep) {
  std::array<char, kPubkeyBase58Max> buffer{};
  return std::string(pubkey_to_base58(testing::fixture_key(pool_tag), buffer).substr(0, keep));
}

// A row of `width` blank cells with texts (UTF-8) placed at their columns.
std::string orderbook_test_cells(std::initializer_list<std::pair<int, std::u32string>> cells,
                                 int width) {
  // One char32_t per cell, so a glyph such as █, three bytes in UTF-8, still counts as one column.
  // Placing text by byte index would shift everything after it.
  std::u32string row(static_cast<size_t>(width), U' ');
  for (const auto& [col, text] : cells) {
    // Text past the width is cut, and a later entry overwrites an earlier one on the same cells.
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < width; ++i) {
      row[static_cast<size_t>(col) + i] = text[i];
    }
  }
  std::string out;
  for (char32_t ch : row) append_utf8(out, ch);
  return out;
}

// Widens byte by byte, which is right for ASCII only.
std::u32string orderbook_test_u32(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

Screen orderbook_test_draw(AppState& state, int rows, int cols) {
  Screen screen(rows, cols);
  // Held while drawing and released on return, so a test can push more books and draw again.
  StateLock held(state);
  draw_orderbook_view(held, screen.window(), state);
  return screen;
}

TEST(TuiOrderbookDepth, AddOrderMergesSaturatesAndDropsPastThirtyTwo) {
  DepthLevels levels{};
  uint8_t count = 0;
  depth_add_order(levels, count, 1'000'000, 5);
  depth_add_order(levels, count, 2'000'000, 7);
  // A wrapping 5 + max would come out as 4.
  depth_add_order(levels, count, 1'000'000, kOrderbookTestMax);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(levels[0].size, kOrderbookTestMax);  // saturated, not wrapped
  EXPECT_EQ(levels[0].order_count, 2);
  EXPECT_EQ(levels[1].size, 7u);
  // 300 orders at one price: the count stops at 255.
  for (int i = 0; i < 300; ++i) depth_add_order(levels, count, 2'000'000, 1);
  EXPECT_EQ(levels[1].order_count, 255);
  // 7 from the first order plus 300 more: sizes keep adding after the order count has stopped.
  EXPECT_EQ(levels[1].size, 307u);
  // Distinct prices fill the table to 32 in the order met; later ones are dropped.
  for (uint64_t p = 3; p <= 40; ++p) depth_add_order(levels, count, p * 1'000'000, 1);
  ASSERT_EQ(count, kDepthLevels);
  EXPECT_EQ(levels[31].price, 32'000'000u);
  depth_add_order(levels, count, 40'000'000, 1);
  EXPECT_EQ(count, kDepthLevels);
}

TEST(TuiOrderbookDepth, SortPutsTheBestFirstAndAccumulateSaturates) {
  DepthLevels asks{};
  DepthLevels bids{};
  uint8_t ask_count = 0;
  uint8_t bid_count = 0;
  // Each size is ten times its price, so a size separated from its price by the sort would show in
  // the cumulative figures.
  for (uint64_t price : {3u, 1u, 2u}) {
    depth_add_order(asks, ask_count, price, price * 10);
    depth_add_order(bids, bid_count, price, price * 10);
  }
  depth_sort_levels(asks, ask_count, true);
  depth_sort_levels(bids, bid_count, false);
  EXPECT_EQ((std::array{asks[0].price, asks[1].price, asks[2].price}),
            (std::array<uint64_t, 3>{1, 2, 3}));
  EXPECT_EQ((std::array{bids[0].price, bids[1].price, bids[2].price}),
            (std::array<uint64_t, 3>{3, 2, 1}));
  depth_accumulate(asks, ask_count);
  EXPECT_EQ((std::array{asks[0].cumulative, asks[1].cumulative, asks[2].cumulative}),
            (std::array<uint64_t, 3>{10, 30, 60}));
  // Index 1 is the middle bid, price 2. The better level before it keeps its own total of 30; from
  // here on the sum saturates, and adding the last level leaves it at the maximum.
  bids[1].size = kOrderbookTestMax;
  depth_accumulate(bids, bid_count);
  EXPECT_EQ(bids[0].cumulative, 30u);
  EXPECT_EQ(bids[1].cumulative, kOrderbookTestMax);
  EXPECT_EQ(bids[2].cumulative, kOrderbookTestMax);
}

TEST(TuiOrderbookDepth, AsksAndBidsShareTheRows) {
  struct Case {
    int available, asks, bids;
    DepthRowShare want;
  };
  // In order: few bids, so the asks take 5 + 2; an even split; an odd row, which goes to the bids;
  // room for both; no rows; no bids, so the asks take both halves; and counts above the table
  // size, cut to 32.
  const std::vector<Case> cases = {
      {10, 12, 3, {7, 3}}, {10, 12, 12, {5, 5}}, {11, 12, 12, {5, 6}},    {10, 2, 3, {2, 3}},
      {0, 4, 4, {0, 0}},   {10, 40, 0, {10, 0}}, {100, 40, 40, {32, 32}},
  };
  for (const Case& c : cases) {
    const DepthRowShare got = depth_share_rows(c.available, c.asks, c.bids);
    EXPECT_EQ(got.asks, c.want.asks) << c.available << " " << c.asks << " " << c.bids;
    EXPECT_EQ(got.bids, c.want.bids) << c.available << " " << c.asks << " " << c.bids;
  }
}

TEST(TuiOrderbookView, ExactScreenWithSummaries) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kOrderbookTestNow * 1000; };
  // Five of the seven orders are live: the bid at 0.995 expired a second ago and the ask at 1.00
  // is inactive. Either would be the best price of its side, so counting it would also change the
  // spread row. The two asks at 1.01 merge into one level. The account key and the pool key
  // differ, and the title shows the pool.
  state->orderbooks.push(
      testing::fixture_key(0x60),
      orderbook_test_book(
          0x50, {orderbook_test_order(1, 1'010'000, 3'000'000'000),
                 orderbook_test_order(1, 1'020'000, 3'000'000'000),
                 orderbook_test_order(0, 990'000, 3'000'000'000),
                 orderbook_test_order(1, 1'010'000, 2'000'000'000),
                 orderbook_test_order(0, 980'000, 1'000'000'000),
                 orderbook_test_order(0, 995'000, 9'000'000'000, true, kOrderbookTestNow - 1),
                 orderbook_test_order(1, 1'000'000, 9'000'000'000, false)}));
  state->orderbooks.push(testing::fixture_key(0x61),
                         orderbook_test_book(0x51, {orderbook_test_order(0, 500'000, 1),
                                                    orderbook_test_order(1, 600'000, 1)}));
  state->orderbooks.push(testing::fixture_key(0x62),
                         orderbook_test_book(0x52, {orderbook_test_order(1, 700'000, 1)}));
  state->orderbooks.push(testing::fixture_key(0x63), orderbook_test_book(0x53, {}));
  // The fifth book gets no row, since the summaries end with the fourth.
  state->orderbooks.push(testing::fixture_key(0x64), orderbook_test_book(0x54, {}));
  const Screen screen = orderbook_test_draw(*state, 14, 40);

  const auto u = orderbook_test_u32;
  const std::u32string full12(12, U'█');
  // The bars have 40 - 28 = 12 columns. Ask totals are 5 and 8, so the best ask fills 12 * 5 / 8 =
  // 7.5 cells: four blanks, a medium shade, seven solid. Bid totals are 3 and 4, so the best bid
  // fills nine. The spread text is 27 cells wide and starts at 20 - 13 = 7.
  const std::vector<std::string> want = {
      orderbook_test_cells({{0, u(" " + orderbook_test_address(0x50, 12) + "..  5/7 orders")}}, 40),
      orderbook_test_cells({{0, std::u32string(40, U'─')}}, 40),
      orderbook_test_cells(
          {{1, U"Depth"}, {12, U"│"}, {14, U"Price"}, {23, U"Size"}, {32, U"Cumul"}}, 40),
      orderbook_test_cells({{0, full12}, {12, U"│"}, {14, U"1.0200"}, {23, U"3.00"}, {32, U"8.00"}},
                           40),
      orderbook_test_cells({{4, U"▒" + std::u32string(7, U'█')},
                            {12, U"│"},
                            {14, U"1.0100"},
                            {23, U"5.00"},
                            {27, U"x2"},
                            {32, U"5.00"},
                            {39, U"▼"}},
                           40),
      orderbook_test_cells({{0, std::u32string(7, U'═')},
                            {7, U" 0.9900 -- 2.00% -- 1.0100 "},
                            {34, std::u32string(6, U'═')}},
                           40),
      orderbook_test_cells({{3, std::u32string(9, U'█')},
                            {12, U"│"},
                            {14, U"0.9900"},
                            {23, U"3.00"},
                            {32, U"3.00"},
                            {39, U"▲"}},
                           40),
      orderbook_test_cells({{0, full12}, {12, U"│"}, {14, U"0.9800"}, {23, U"1.00"}, {32, U"4.00"}},
                           40),
      orderbook_test_cells({{0, std::u32string(40, U'─')}}, 40),
      orderbook_test_cells({{1, U"▼ 2 asks 8.00"}, {17, U"▲ 2 bids 4.00"}}, 40),
      orderbook_test_cells({{0, u(" " + orderbook_test_address(0x51, 8) + ".. 2/2")},
                            {16, U" B:0.5000"},
                            {31, U" A:0.6000"}},
                           40),
      orderbook_test_cells(
          {{0, u(" " + orderbook_test_address(0x52, 8) + ".. 1/1")}, {31, U" A:0.7000"}}, 40),
      orderbook_test_cells({{0, u(" " + orderbook_test_address(0x53, 8) + ".. 0/0")}}, 40),
      std::string(40, ' '),
  };
  for (size_t r = 0; r < want.size(); ++r) {
    EXPECT_EQ(tui_screen_row(screen, static_cast<int>(r)), want[r]) << "row " << r;
  }
  // Colours: bars on their side's fixed tint, the best prices bold, the spread prices in the
  // side colours.
  EXPECT_EQ(cell_at(screen, 3, 0).style.bg, Colour::rgb(30, 17, 20));
  EXPECT_EQ(cell_at(screen, 3, 0).style.fg, palette_colour(PaletteSlot::Negative));
  // This cell is a blank left of a bar that fills nine of twelve columns; it carries the tint as
  // well.
  EXPECT_EQ(cell_at(screen, 6, 0).style.bg, Colour::rgb(17, 30, 20));
  EXPECT_TRUE(cell_at(screen, 4, 14).style.bold);
  EXPECT_FALSE(cell_at(screen, 3, 14).style.bold);
  // The spread text begins with a space at column 7, so the bid starts at 8 and the ask at 27.
  EXPECT_EQ(cell_at(screen, 5, 8).style.fg, palette_colour(PaletteSlot::Positive));
  EXPECT_EQ(cell_at(screen, 5, 27).style.fg, palette_colour(PaletteSlot::Negative));
  EXPECT_EQ(cell_at(screen, 5, 0).style, palette_style(PaletteSlot::Warning));
}

TEST(TuiOrderbookView, NarrowWindowsHaveNoBars) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kOrderbookTestNow * 1000; };
  // A single level is its side's whole depth, so a bar, where there is one, is full.
  state->orderbooks.push(
      testing::fixture_key(0x60),
      orderbook_test_book(0x50, {orderbook_test_order(1, 2'000'000, 1'000'000'000),
                                 orderbook_test_order(0, 1'000'000, 1'000'000'000)}));
  // 32 columns: no bar, no separator, no "Depth"; the price starts at column 2 and the arrow
  // (column 27) still fits.
  const Screen narrow = orderbook_test_draw(*state, 12, 32);
  EXPECT_EQ(tui_screen_row(narrow, 2),
            orderbook_test_cells({{2, U"Price"}, {11, U"Size"}, {20, U"Cumul"}}, 32));
  EXPECT_EQ(tui_screen_row(narrow, 3),
            orderbook_test_cells({{2, U"2.0000"}, {11, U"1.00"}, {20, U"1.00"}, {27, U"▼"}}, 32));
  // 33 columns: five bar cells, then the separator at column 5.
  const Screen wide = orderbook_test_draw(*state, 12, 33);
  EXPECT_EQ(tui_screen_row(wide, 3),
            orderbook_test_cells(
                {{0, U"█████│"}, {7, U"2.0000"}, {16, U"1.00"}, {25, U"1.00"}, {32, U"▼"}}, 33));
  // The separator takes the header's last letter at this width.
  EXPECT_EQ(
      tui_screen_row(wide, 2),
      orderbook_test_cells({{1, U"Dept│"}, {7, U"Price"}, {16, U"Size"}, {25, U"Cumul"}}, 33));
}

TEST(TuiOrderbookView, OnlyLiveOrdersOfTheReadableSlotsCount) {
  install_theme(0);
  std::vector<Order> orders;
  // Forty different prices, more than the table's 32 levels, so nothing merges.
  for (int i = 0; i < 40; ++i)
    orders.push_back(orderbook_test_order(1, 1'000'000 + i, 1'000'000'000));
  orders[1].active = false;
  orders[2].expiry = kOrderbookTestNow;  // expires at this very second
  // Still live, which fixes the boundary: an order ends when its expiry equals the clock. 40 - 2
  // leaves 38.
  orders[3].expiry = kOrderbookTestNow + 1;
  OrderbookAccount book = orderbook_test_book(0x50, orders);
  // The count byte says 200: only the first 64 slots are read, the rest of them empty.
  book.order_count = 200;
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kOrderbookTestNow * 1000; };
  state->orderbooks.push(testing::fixture_key(0x60), book);
  const Screen screen = orderbook_test_draw(*state, 12, 40);
  // 38 live orders at distinct prices: the table keeps 32 of them.
  EXPECT_NE(tui_screen_row(screen, 0).find("38/200 orders"), std::string::npos);
  // Twelve rows leave five for levels. Without bids the asks get 2 + 2 of them, on rows 3 to 6,
  // then come the spread, the rule and, on row 9, the totals. These cover all 32 kept levels, not
  // just the four shown.
  EXPECT_EQ(testing::tui_screen_text_at(screen, 9, 1, 15), "▼ 32 asks 32.00");
  // Bids but no asks: the spread row is a plain rule and the totals count no asks.
  auto bids_only = std::make_unique<AppState>();
  bids_only->seams.clock = [] { return kOrderbookTestNow * 1000; };
  bids_only->orderbooks.push(
      testing::fixture_key(0x60),
      orderbook_test_book(0x50, {orderbook_test_order(0, 1'000'000, 1'000'000'000)}));
  const Screen rule = orderbook_test_draw(*bids_only, 12, 40);
  // With no asks to draw, the spread row follows the header directly.
  EXPECT_EQ(tui_screen_row(rule, 3), orderbook_test_cells({{0, std::u32string(40, U'═')}}, 40));
  // The one bid is on row 4 and the rule on row 5. A zero total is written as "0", without
  // decimals.
  EXPECT_EQ(testing::tui_screen_text_at(rule, 6, 1, 11), "▼ 0 asks 0 ");
}

TEST(TuiOrderbookView, EmptyStatesAndNoActiveOrders) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  state->seams.clock = [] { return kOrderbookTestNow * 1000; };
  const Screen none = orderbook_test_draw(*state, 6, 44);
  EXPECT_EQ(tui_screen_row(none, 1),
            orderbook_test_cells({{0, U" No orderbooks found on-chain"}}, 44));
  EXPECT_EQ(tui_screen_row(none, 3),
            orderbook_test_cells({{0, U" Max 64 orders per book, 7-day expiry"}}, 44));
  // One stored order that is not active: the order count is 1 but the active count is 0, so the
  // message replaces the ladder.
  state->orderbooks.push(testing::fixture_key(0x60),
                         orderbook_test_book(0x50, {orderbook_test_order(0, 1'000'000, 5, false)}));
  state->orderbooks.push(testing::fixture_key(0x61), orderbook_test_book(0x51, {}));
  const Screen idle = orderbook_test_draw(*state, 6, 44);
  EXPECT_EQ(tui_screen_row(idle, 1), orderbook_test_cells({{0, U"  No active orders"}}, 44));
  // Row 2 stays blank and the summaries start at row 3. A book without orders still gets its 0/0,
  // with no price labels.
  EXPECT_EQ(tui_screen_row(idle, 3),
            orderbook_test_cells(
                {{0, orderbook_test_u32(" " + orderbook_test_address(0x51, 8) + ".. 0/0")}}, 44));
}

}  // namespace
}  // namespace vmr::tui
