/*
 * Draws one pool's trading screen, or a list of pools to choose from, as text cells in a window.
 * draw_trade_panel looks up the form's pool on each draw and hands over to select_pair when the
 * lookup gives nothing; otherwise it draws the title, one of two bodies picked by size, and the
 * key hints. The drawing functions read the state and the form through const references and keep
 * nothing between draws. Helpers used by several layouts advance a row counter owned by their
 * caller. The state lock must stay held throughout, because the pool and book pointers lead into
 * the shared state.
 */
#include "tui/panels/trade_panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/accounts/orderbook_account.hpp"
#include "core/fixed_format.hpp"
#include "core/well_known.hpp"
#include "tui/trade/route_search.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/layout.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {

namespace {

using S = PaletteSlot;

// The order box's background while the amount entry is open.
constexpr Colour kEntryBackground = Colour::hex(0x1F2A3A);

Style style_of(S fg, S bg = S::Background, bool bold = false) {
  Style s = palette_style(fg, bg);
  s.bold = bold;
  return s;
}

void put_text(const Window& win, int row, int col, std::string_view bytes, S fg, bool bold = false,
              S bg = S::Background) {
  put(win, row, col, bytes, style_of(fg, bg, bold));
}

// Writes `bytes` and gives the column after it.
int text_end(const Window& win, int row, int col, std::string_view bytes, const Style& style) {
  return put(win, row, col, bytes, style).col;
}

// The modulo keeps the slot inside the ring even if hourly_index has run past its end. The result
// refers into `pool`, so it lives no longer than the pool does.
const Candle& current_hourly_candle(const PoolViewFields& pool) {
  return pool.hourly_candles[pool.hourly_index % kHourlyCandleCount];
}

// A slot counts as empty only when both open and volume are zero, so a candle that has just one of
// them is still drawn.
bool candle_present(const Candle& c) { return c.open != 0 || c.volume != 0; }

// The input token of the form's direction: BUY spends the second token, SELL the first.
std::string_view input_symbol(const PoolInfo& pool, const TradeForm& form) {
  return form.direction == kTradeBuy ? pool.symbol1_view() : pool.symbol0_view();
}

// ---- title row ----

void draw_title(const Window& win, const PoolInfo& info) {
  // Each piece of the title starts at the column where the previous one ended, so a missing price
  // moves the later pieces left instead of leaving a gap.
  const PoolViewFields& pool = info.pool;
  std::array<char, kPairLabelSize> label_buffer;
  int col = text_end(win, 0, 1, pool_pair_label(info, label_buffer),
                     style_of(S::Text, S::Background, true));
  col = pool.amp < 2 ? text_end(win, 0, col, " volatile ", style_of(S::VolatilePool))
                     : text_end(win, 0, col, " stable ", style_of(S::StablePool));

  const Candle& candle = current_hourly_candle(pool);
  if (candle_present(candle)) {
    std::array<char, 40> buffer;
    auto price = format_fixed(buffer, "| {:.6f} ", candle_close(candle) / kCandlePriceScale);
    col = text_end(win, 0, col, price ? *price : "| ? ", style_of(S::Text));
  }
  // The TVL is drawn only with more than 16 columns left, and the fee only after a drawn TVL with
  // more than 14 left. Both use `buffer`, so the TVL must be on the window before the fee is
  // formatted.
  if (col + 16 < win.width()) {
    std::array<char, kNumberTextSize> tvl_buffer;
    std::array<char, 48> buffer;
    auto tvl = format_fixed(buffer, "| TVL: {} ", format_scaled(info.tvl, 9, tvl_buffer));
    col = text_end(win, 0, col, tvl ? *tvl : "| TVL: ? ", style_of(S::Dim));
    if (col + 14 < win.width()) {
      auto fee = format_fixed(buffer, "| {}bps ", pool.fee_bps);
      col = text_end(win, 0, col, fee ? *fee : "| ?bps ", style_of(S::Dim));
    }
  }
  // Drawn last so that it covers whatever the title put at the right end. The nine characters
  // start ten columns from the edge: in an 80-column window they fill columns 70 to 78.
  if (pool.paused && win.width() > 11) put_text(win, 0, win.width() - 10, " [PAUSED]", S::Negative);
}

// ---- chart ----

void draw_chart_cell(const Window& cell, const PoolInfo& info) {
  ValueRing closes{};
  const uint8_t count = collect_hourly_closes(info.pool, closes);
  if (count == 0) {
    put_text(cell, 0, 0, " No candle data yet", S::Dim);
    if (cell.height() > 2) put_text(cell, 1, 0, " Candles update on swaps", S::Dim);
    return;
  }
  // Below seven rows the chart shrinks to a one-row sparkline, and the text lines below it start
  // at row 1 instead of row 2.
  const bool low = cell.height() < 7;
  // The lower bound matters for the cast: a cell one column wide gives -1, which would become
  // 65535 as a uint16_t without the clamp to 0.
  const auto width = static_cast<uint16_t>(std::clamp(std::min(cell.width() - 2, 48), 0, 48));
  // The ring position that follows the newest close. When the ring is full, count equals
  // kValueRingSize and this wraps to 0.
  const uint8_t end = count % kValueRingSize;
  int row = 0;
  if (low) {
    draw_sparkline(cell, 0, 1, width, closes, count, end, style_of(S::Info));
    row = 1;
  } else {
    draw_braille_chart(cell, 0, 1, width, closes, count, end, style_of(S::Info));
    row = 2;
  }
  const Candle& candle = current_hourly_candle(info.pool);
  if (candle_present(candle) && row < cell.height()) {
    std::array<char, 96> buffer;
    auto ohlc = format_fixed(
        buffer, " O={:.4f} H={:.4f} L={:.4f} C={:.4f}", candle.open / kCandlePriceScale,
        candle_high(candle) / kCandlePriceScale, candle_low(candle) / kCandlePriceScale,
        candle_close(candle) / kCandlePriceScale);
    put_text(cell, row, 0, ohlc ? *ohlc : " ?", S::Dim);
    // Moves to the row under the prices: 2 below a sparkline, 3 below the taller chart. If the
    // current hour has no candle, `row` stays where it was and the candle count takes the place of
    // the price line.
    row = low ? 2 : 3;
    if (row < cell.height()) {
      auto volume = format_fixed(buffer, " Vol: {}", candle.volume);
      put_text(cell, row, 0, volume ? *volume : " Vol: ?", S::Dim);
      ++row;
    }
  }
  if (row < cell.height()) {
    std::array<char, 32> buffer;
    auto counted = format_fixed(buffer, " {}/24 hourly candles", count);
    if (counted) put_text(cell, row, 0, *counted, S::Dim);
  }
}

// ---- order form ----

// The amount or price box of `field` at `row`.
void draw_entry_box(const Window& cell, int row, const FixedText<kTradeAmountText>& value,
                    bool editing, bool entry_open, std::string_view symbol) {
  // The box is at most 18 columns wide and starts at column 1, so its last column is w. A cell 12
  // columns wide gets a box of 10.
  const int w = std::clamp(std::min(cell.width() - 2, 18), 0, 18);
  Style box = style_of(S::Text);
  // There are three looks: the field being typed into gets the entry background and a cursor, a
  // field that is merely chosen gets the Info colour, and the rest stay plain.
  if (editing && entry_open) {
    box.bg = kEntryBackground;
  } else if (editing) {
    box = style_of(S::Info);
  }
  // The box is filled with blanks before the value is written, so the background also shows behind
  // the unused part.
  for (int c = 0; c < w; ++c) cell.set(row, 1 + c, ' ', box);
  put(cell, row, 1, value.view(), box);
  if (editing && entry_open) {
    Style cursor = style_of(S::Info);
    cursor.bg = box.bg;
    // The cursor sits just after the value: "1.5" starts at column 1 and has length 3, which gives
    // column 4. For a value as long as the box the cursor stays on the last box column, w, and
    // covers the character there.
    put(cell, row, std::min<int>(static_cast<int>(value.length) + 1, w), "_", cursor);
  }
  if (!symbol.empty() && w + 2 < cell.width()) put_text(cell, row, w + 2, symbol, S::Dim);
}

// Rows are fixed: side, order type, then the amount at 3 and 4, and for a limit order the price at
// 6 and 7. Everything comes from the form, and `info` supplies only the symbol of the token being
// spent.
void draw_order_cell(const Window& cell, const PoolInfo& info, const TradeForm& form) {
  const bool buy = form.direction == kTradeBuy;
  // The chosen side is drawn inverted, with the background colour as text on the side's own
  // colour, and the other side is drawn as coloured text only.
  put_text(cell, 0, 0, " [BUY]", buy ? S::Background : S::Positive, buy,
           buy ? S::Positive : S::Background);
  put_text(cell, 0, 7, " [SELL]", buy ? S::Negative : S::Background, !buy,
           buy ? S::Background : S::Negative);
  const bool limit = form.order_type == kOrderLimit;
  put_text(cell, 1, 0, " [m]Market", limit ? S::Dim : S::Info, !limit);
  put_text(cell, 1, 11, " [l]Limit", limit ? S::Info : S::Dim, limit);

  const std::string_view symbol = input_symbol(info, form);
  std::array<char, 32> buffer;
  auto amount_label = format_fixed(buffer, " Amount ({}):", symbol_or(symbol, "tokens"));
  put_text(cell, 3, 0, amount_label ? *amount_label : " Amount:", S::Dim);

  const bool focused = form.focus != 0;
  // One amount_entry_open flag serves both boxes. editing_field, 0 for the amount and 1 for the
  // price, decides which of them shows it, and neither does while the form lacks focus.
  draw_entry_box(cell, 4, form.amount, focused && form.editing_field == 0, form.amount_entry_open,
                 symbol);
  // The prompt row follows the order type: 6 for a market order, and 9 for a limit order, whose
  // price label and box take rows 6 and 7.
  int status_row = 6;
  if (limit) {
    put_text(cell, 6, 0, " Price:", S::Dim);
    draw_entry_box(cell, 7, form.price, focused && form.editing_field == 1, form.amount_entry_open,
                   {});
    status_row = 9;
  }
  if (status_row < cell.height()) {
    // The order of these tests is the priority: an order being sent hides the confirmation prompt,
    // which in turn hides the general hint. Only one of them fits on the row.
    if (form.busy) {
      put_text(cell, status_row, 0, " Sending...", S::Warning);
    } else if (form.confirm_pending) {
      put_text(cell, status_row, 0,
               form.confirm_ask.again ? " Press Enter again to confirm" : " Press Enter to confirm",
               S::Warning, true);
    } else if (focused) {
      put_text(cell, status_row, 0, " Enter: start input", S::Dim);
    }
  }
  if (status_row + 1 < cell.height()) {
    put_text(cell, status_row + 1, 1, form.status.view(),
             form.status_kind == 0 ? S::Positive : S::Negative);
  }
}

// ---- book ----

const OrderbookAccount* book_of(const AppState& state, const Pubkey& pool) {
  // Linear search by pool address; the first matching entry wins. The pointer leads into the state
  // and must not be kept after the lock is released, and nullptr makes the caller show the AMM
  // price instead.
  for (const auto& entry : state.orderbooks.used()) {
    if (entry.account.pool == pool) return &entry.account;
  }
  return nullptr;
}

void draw_book_cell(const Window& cell, const PoolInfo& info, const AppState& state) {
  std::array<char, 48> buffer;
  if (const OrderbookAccount* book = book_of(state, info.address)) {
    const int64_t now = state.seams.now_unix_seconds();
    // Buys use the left half and sells start one column past the middle: in a cell 48 wide, h is
    // 24 and the sell side begins at column 25.
    const int h = cell.width() / 2;
    put_text(cell, 0, 0, " BUY", S::Positive, true);
    put_text(cell, 0, h + 1, "SELL", S::Negative, true);
    put_text(cell, 1, 0, " Price", S::Dim);
    put_text(cell, 1, 12, "Amt", S::Dim);
    put_text(cell, 1, h + 1, "Price", S::Dim);
    put_text(cell, 1, h + 12, "Amt", S::Dim);
    int buy_row = 2;
    int sell_row = 2;
    // order_count is capped at the number of slots, so a larger count cannot make the loop read
    // past the array.
    const size_t count = std::min<size_t>(book->order_count, kOrderbookSlots);
    for (size_t k = 0; k < count; ++k) {
      const Order& order = book->orders[k];
      // Orders are listed in slot order, not sorted by price, and inactive or expired ones take no
      // row.
      if (!order.active || is_order_expired(order, now)) continue;
      const bool buy = order.side == 0;
      int& row = buy ? buy_row : sell_row;
      // The last row is kept free for the spread. A full side skips its order rather than ending
      // the loop, because later orders may belong to the other side, which can still have room.
      if (row >= cell.height() - 1) continue;
      const int col = buy ? 0 : h + 1;
      auto price = format_fixed(buffer, " {:.4f}", order.price / kOrderPriceScale);
      put_text(cell, row, col, price ? *price : " ?", buy ? S::Positive : S::Negative);
      std::array<char, kNumberTextSize> amount;
      put_text(cell, row, col + 12, format_amount(order.amount, 9, amount),
               buy ? S::Positive : S::Negative);
      ++row;
    }
    // The spread goes below the longer of the two columns. Best bid and ask are searched in the
    // whole book, so they may come from orders that had no room on screen.
    const int row = std::max(buy_row, sell_row);
    const auto bid = find_orderbook_best_bid(*book, now);
    const auto ask = find_orderbook_best_ask(*book, now);
    if (row < cell.height() && bid && ask) {
      // The prices are unsigned, so a bid at or above the ask is shown as a spread of 0 instead of
      // wrapping around to a huge number.
      const uint64_t spread = *ask > *bid ? *ask - *bid : 0;
      auto line = format_fixed(buffer, " Spread: {:.6f}", spread / kOrderPriceScale);
      if (line) put_text(cell, row, 0, *line, S::Dim);
    }
    return;
  }

  const PoolViewFields& pool = info.pool;
  int row = 1;
  // Both balances must be non-zero: the first is the divisor, and a zero second one would give a
  // price of 0 with no inverse.
  if (pool.balance0 != 0 && pool.balance1 != 0) {
    // The power of ten turns a ratio of raw units into a price of token 0 in token 1. With 9 and 6
    // decimals, balances of 2000000000 and 300000000 give 0.15 * 10^3 = 150, that is 300 tokens
    // against 2.
    const double mid = static_cast<double>(pool.balance1) / static_cast<double>(pool.balance0) *
                       std::pow(10.0, static_cast<int>(info.decimals0) - info.decimals1);
    auto line = format_fixed(buffer, " AMM mid: {:.6f}", mid);
    put_text(cell, 0, 0, line ? *line : " AMM mid: ?", S::Text);
    row = 2;
    if (mid > 0) {
      auto inverse = format_fixed(buffer, " Inverse: {:.6f}", 1.0 / mid);
      put_text(cell, 1, 0, inverse ? *inverse : " Inverse: ?", S::Dim);
      row = 3;
    }
  }
  put_text(cell, row, 0, " No limit orderbook", S::Dim);
  if (row + 1 < cell.height()) put_text(cell, row + 1, 0, " Swaps use AMM liquidity", S::Dim);
}

// ---- info ----

void draw_pool_figures(const Window& cell, const AppState& state, const PoolInfo& info) {
  const PoolViewFields& pool = info.pool;
  int row = 0;
  draw_pair_balances(cell, row, state, info);
  std::array<char, 64> buffer;
  std::array<char, kNumberTextSize> number;
  // Counts a row even when the text falls below the cell, so later lines keep their places and are
  // dropped as well. `buffer` and `number` are shared by all the figures, which is why each line
  // is written before the next is formatted.
  auto line = [&](std::string_view t, S fg) {
    if (row < cell.height()) put_text(cell, row, 0, t, fg);
    ++row;
  };
  auto lp = format_lp_label(buffer, format_amount(pool.lp_supply, 9, number));
  line(lp ? *lp : " LP: ?", S::Dim);
  ++row;
  auto trades = format_trades_label(buffer, pool.trade_count);
  line(trades ? *trades : " Trades: ?", S::Text);
  auto vol0 = format_volume_label(buffer, symbol_or(info.symbol0_view(), "T0"),
                                  format_amount(pool.volume0, info.decimals0, number));
  line(vol0 ? *vol0 : " Vol: ?", S::Text);
  auto vol1 = format_volume_label(buffer, symbol_or(info.symbol1_view(), "T1"),
                                  format_amount(pool.volume1, info.decimals1, number));
  line(vol1 ? *vol1 : " Vol: ?", S::Text);
  ++row;
  auto amp = format_fixed(buffer, " Amp: {}  Fee: {}bps", pool.amp, pool.fee_bps);
  line(amp ? *amp : " Amp: ?", S::Dim);
  std::array<char, kPubkeyBase58Max> address;
  const std::string_view b58 = pubkey_to_base58(info.address, address);
  // Only the first 11 characters of the address are shown; a shorter conversion result is replaced
  // by question marks.
  auto pool_line = b58.size() >= 11 ? format_fixed(buffer, " Pool: {}..", b58.substr(0, 11))
                                    : format_fixed(buffer, " Pool: ???");
  line(pool_line ? *pool_line : " Pool: ???", S::Dim);
}

// Writes the label and output rows of one route from `row`; gives the row after its output line.
int draw_route_rows(const Window& cell, int row, const RouteQuote& route, uint64_t direct_out) {
  std::array<char, 64> buffer;
  if (!route.label.empty()) {
    auto label = format_indented_text(buffer, route.label.view());
    if (label) put_text(cell, row, 0, *label, S::Text);
    ++row;
  }
  auto output = format_output_label(buffer, route.final_out);
  const std::string_view out_text = output ? *output : "   Output: ?";
  put_text(cell, row, 0, out_text, route.final_out > direct_out ? S::Positive : S::Text);
  // A gain needs a direct output to compare with, and the strict comparison keeps the unsigned
  // subtraction from wrapping. It also rules out division by zero further down.
  if (direct_out != 0 && route.final_out > direct_out) {
    const u128 diff = route.final_out - direct_out;
    // Holds from a gain of one percent on: for a direct output of 1000, a route output of 1005
    // gives 500 and no text, while 1010 gives 1000 and shows 1. The u128 keeps the product from
    // overflowing for large amounts, and the division rounds down.
    if (diff * 100 >= direct_out) {
      std::array<char, 16> gain_buffer;
      auto gain = format_gain_label(gain_buffer, static_cast<uint64_t>(diff * 100 / direct_out));
      // The gain follows the output text, but moves left over it when fewer than ten columns would
      // remain.
      const int col = std::min(static_cast<int>(out_text.size()), cell.width() - 10);
      if (gain) put_text(cell, row, col, *gain, S::Positive);
    }
  }
  return row + 1;
}

void draw_route_comparison(const Window& cell, const TradeForm& form) {
  const RouteComparison& r = form.routes;
  put_text(cell, 0, 0, " Route Comparison", S::Text, true);
  if (!r.two_hop.valid && !r.three_hop.valid) {
    put_text(cell, 1, 0, " No multi-hop routes found", S::Dim);
    put_text(cell, 2, 0, " (only direct swap available)", S::Dim);
    put_text(cell, 4, 0, " Press r to close", S::Dim);
    return;
  }
  // `a` is the last row used so far: 1, or 2 once the direct output is drawn. The routes start
  // after it.
  int a = 1;
  if (r.direct_out != 0 && cell.height() > 2) {
    std::array<char, 40> buffer;
    auto direct = format_fixed(buffer, " Direct:  {}", r.direct_out);
    if (direct) put_text(cell, 1, 0, *direct, S::Text);
    a = 2;
  }
  int row = a + 1;
  // `a` is only 1 or 2 here, so a | 4 equals a + 4, giving 5 or 6. Heading, label and output take
  // a + 1 to a + 3, so the route is drawn only if one more row exists below them.
  if (r.two_hop.valid && (a | 4) < cell.height()) {
    put_text(cell, row, 0, " 2-hop:", S::Text, true);
    row = draw_route_rows(cell, row + 1, r.two_hop, r.direct_out);
  }
  // Unlike the 2-hop block, this one leaves a blank row first: heading at row + 1, label at row +
  // 2 and output at row + 3, which must still lie in the cell.
  if (r.three_hop.valid && row + 3 < cell.height()) {
    put_text(cell, row + 1, 0, " 3-hop:", S::Text, true);
    row = draw_route_rows(cell, row + 2, r.three_hop, r.direct_out);
  }
  const RouteQuote best = best_route(r);
  // Executing is offered only for a route that beats the direct swap; an equal output is not
  // enough. draw_key_hints applies the same test, so a change here belongs there too.
  if (best.valid && best.final_out > r.direct_out) {
    // A c that came too soon or not on its own executed nothing: it is asked for again.
    put_text(cell, row + 1, 0,
             form.route_ask.again ? " Press c again  r:Close" : " c:Execute best  r:Close",
             form.route_ask.again ? S::Warning : S::Text, form.route_ask.again);
  } else {
    put_text(cell, row + 1, 0, " Press r to close", S::Dim);
  }
}

// ---- bodies ----

void draw_compact_body(const Window& body, const AppState& state, const PoolInfo& info,
                       const TradeForm& form) {
  put_text(body, 0, 0, " 24h Chart", S::Text, true);
  ValueRing closes{};
  const uint8_t count = collect_hourly_closes(info.pool, closes);
  int row = 1;
  if (count > 0) {
    const auto width = static_cast<uint16_t>(std::clamp(std::min(body.width() - 2, 24), 0, 24));
    draw_braille_chart(body, 1, 1, width, closes, count, count % kValueRingSize, style_of(S::Info));
    row = 3;
  }
  put_text(body, row, 0, " Balances", S::Text, true);
  ++row;
  draw_pair_balances(body, row, state, info);
  const int r = row;
  // Without room the whole order block is left out. With a chart the balances end at r = 7, so at
  // least 15 rows are needed; without one r is 5 and 13 rows are enough.
  if (r + 7 >= body.height()) return;
  put_text(body, r + 1, 0, " Order", S::Text, true);
  const bool buy = form.direction == kTradeBuy;
  put_text(body, r + 2, 0, buy ? " [BUY]" : " [SELL]", buy ? S::Positive : S::Negative, true);
  put_text(body, r + 2, 8, form.order_type == kOrderLimit ? " Limit" : " Market", S::Dim);
  std::array<char, 32> buffer;
  auto amount = format_fixed(buffer, "   Amt: {}_", form.amount.view());
  put_text(body, r + 3, 0, amount ? *amount : "   Amt: ?", S::Text);
  if (form.order_type == kOrderLimit) {
    auto price = format_fixed(buffer, "   Prc: {}_", form.price.view());
    put_text(body, r + 4, 0, price ? *price : "   Prc: ?", S::Text);
  }
}

void draw_pairs_cell(const StateLock& held, const Window& cell, const AppState& state,
                     const TradeForm& form) {
  if (form.search_open) {
    std::array<char, 20> buffer;
    auto search = format_fixed(buffer, " /{}_", form.search.view());
    put_text(cell, 0, 0, search ? *search : " /?", S::Info);
  } else if (form.focus == 0) {
    put_text(cell, 0, 0, " /: filter", S::Dim);
  }
  int row = 1;
  // Row 0 holds the search text or its hint, so the list gets one row less than the cell.
  draw_pair_list(held, cell, row, state, form, cell.height() - 1);
}

// The five cells of the wide body: pairs down the left, chart and book in the middle, the order
// form and the pool's figures (or the route comparison) on the right.
PanelGrid trade_grid() {
  PanelGrid grid;
  grid.columns = 3;
  grid.rows = 2;
  grid.column_percent = {20, 50, 30, 0};
  grid.row_percent = {55, 45, 0, 0};
  grid.count = 5;
  // Slot numbers are a contract with draw_wide_body, which uses the same indexes to pick what it
  // draws into each interior and which slot it passes as focused. Reordering the slots means
  // changing both.
  grid.slots[0] = PanelSlot{"Pairs", 16, 6, 0, 0, 1, 2, 1};
  grid.slots[1] = PanelSlot{"Chart", 24, 5, 1, 0, 1, 1, 1};
  grid.slots[2] = PanelSlot{"Order", 18, 8, 2, 0, 1, 1, 1};
  grid.slots[3] = PanelSlot{"Book", 24, 5, 1, 1, 1, 1, 1};
  grid.slots[4] = PanelSlot{"Info", 18, 5, 2, 1, 1, 1, 1};
  return grid;
}

void draw_wide_body(const StateLock& held, const Window& body, const AppState& state,
                    const PoolInfo& info, const TradeForm& form) {
  // Focus goes to slot 2, the order form, or slot 0, the pairs. A slot that the layout does not
  // show is skipped through `shown`, and its interior is not touched.
  const GridLayout layout = draw_panel_grid(body, trade_grid(), form.focus != 0 ? 2 : 0);
  if (layout.shown[0]) draw_pairs_cell(held, layout.interiors[0], state, form);
  if (layout.shown[1]) draw_chart_cell(layout.interiors[1], info);
  if (layout.shown[2]) draw_order_cell(layout.interiors[2], info, form);
  if (layout.shown[3]) draw_book_cell(layout.interiors[3], info, state);
  if (layout.shown[4]) {
    if (form.route_view) {
      draw_route_comparison(layout.interiors[4], form);
    } else {
      draw_pool_figures(layout.interiors[4], state, info);
    }
  }
}

void draw_key_hints(const Window& win, const TradeForm& form) {
  if (win.height() < 2) return;
  const int row = win.height() - 1;
  const Style bar = style_of(S::Muted, S::InputBackground);
  for (int c = 0; c < win.width(); ++c) win.set(row, c, ' ', bar);
  std::string_view hint = " Tab:Order  j/k:Nav  Enter:Select  /:Filter  r:Routes  b/s:Side  q:Back";
  const RouteQuote best = best_route(form.routes);
  // The focused form is tested first, so its hint wins over the one for routes. The bar is painted
  // across the full width beforehand, since the hints differ in length.
  if (form.focus != 0) {
    hint = " Tab:Pairs  b/s:Side  m/l:Type  0-9:Input  Enter:Trade  Esc:Cancel";
  } else if (form.route_view && best.valid && best.final_out > form.routes.direct_out) {
    hint = " j/k:Nav  /:Filter  r:Routes  c:Execute  b/s:Side  q:Back";
  }
  put(win, row, 0, hint, bar);
}

}  // namespace

void select_pair(const StateLock& held, const Window& win, const AppState& state,
                 const TradeForm& form) {
  put_text(win, 1, 1, " Select a trading pair", S::Text, true);
  // An empty map gets its own message here; a search that matches nothing is reported by
  // draw_pair_list.
  if (state.pool_map.entries.empty()) {
    put_text(win, 3, 1, " No pools found", S::Dim);
    return;
  }
  if (form.search_open) {
    std::array<char, 32> buffer;
    auto search = format_fixed(buffer, " /: {}_", form.search.view());
    put_text(win, 3, 1, search ? *search : " /: ?", S::Info);
  } else {
    put_text(win, 3, 1, " j/k: navigate  Enter: select  /: filter", S::Dim);
  }
  int row = 4;
  // Four rows lie above the list and one is kept below it for the position line: 12 rows leave 7
  // pairs, on rows 4 to 10. The maximum with 0 covers windows shorter than five rows.
  draw_pair_list(held, win, row, state, form, std::max(win.height() - 5, 0));
}

void draw_pair_list(const StateLock& held, const Window& win, int& row, const AppState& state,
                    const TradeForm& form, int max_rows) {
  int drawn = 0;
  // The same pools, in the same order, as the keys that move the cursor count.
  const size_t matches = visit_trade_list(
      held, state, form, form.list_scroll, [&](size_t number, const PoolInfo& pool) {
        // Returning false ends the drawing, but visit_trade_list still returns the size of the
        // whole list, which the position line needs.
        if (drawn >= max_rows) return false;
        std::array<char, kPairLabelSize> label_buffer;
        std::array<char, kNumberTextSize> tvl_buffer;
        std::array<char, 40> buffer;
        const bool selected = form.has_pool && pool.address == form.pool;
        auto line = format_fixed(buffer, "{}{} {}", selected ? ">" : " ",
                                 pool_pair_label(pool, label_buffer),
                                 format_scaled(pool.tvl, 9, tvl_buffer));
        Style style = style_of(S::Text);
        // The cursor's highlight wins over that of the selected pool, which stays recognisable by
        // its ">" mark.
        if (number == form.list_cursor) {
          style = style_of(S::AccentText, S::Accent);
        } else if (selected) {
          style = style_of(S::Info);
        }
        put(win, row, 1, line ? *line : " ?", style);
        ++row;
        ++drawn;
        return true;
      });
  if (matches == 0) {
    put_text(win, row, 1, " No matching pairs", S::Dim);
    ++row;
    return;
  }
  // list_cursor counts from 0, so 1 is added for display: the cursor on the first of 30 matches
  // reads [1/30].
  if (matches > static_cast<size_t>(max_rows) && drawn > 0 && row < win.height()) {
    std::array<char, 32> buffer;
    auto position = format_fixed(buffer, " [{}/{}]", form.list_cursor + 1, matches);
    if (position) put_text(win, row, 1, *position, S::Dim);
    ++row;
  }
}

void draw_pair_balances(const Window& win, int& row, const AppState& state, const PoolInfo& pool) {
  // Finds the wallet's balance by mint among the first token_balance_count entries. nullptr means
  // that the wallet has no entry for the token, which is shown as "0".
  auto holding = [&](const Pubkey& mint) -> const TokenBalance* {
    for (size_t k = 0; k < state.token_balance_count; ++k) {
      if (state.token_balances[k].mint == mint) return &state.token_balances[k];
    }
    return nullptr;
  };
  std::array<char, 48> buffer;
  std::array<char, kNumberTextSize> number;
  const std::array<std::pair<const Pubkey*, uint8_t>, 2> tokens = {
      std::pair{&pool.pool.mint0, pool.decimals0}, std::pair{&pool.pool.mint1, pool.decimals1}};
  const std::array<std::string_view, 2> symbols = {symbol_or(pool.symbol0_view(), "T0"),
                                                   symbol_or(pool.symbol1_view(), "T1")};
  // The wallet amount is scaled with the decimals the pool records for that token. `number` is
  // reused on each pass, so a line has to be drawn before the next amount is formatted.
  for (size_t k = 0; k < 2; ++k) {
    const TokenBalance* held = holding(*tokens[k].first);
    const std::string_view amount =
        held != nullptr ? format_amount(held->amount, tokens[k].second, number) : "0";
    auto line = format_name_value(buffer, symbols[k], amount);
    put_text(win, row + static_cast<int>(k), 0, line ? *line : " ?", S::Text);
  }
  auto sol = format_sol_label(buffer, format_amount(state.sol_balance, 9, number));
  put_text(win, row + 2, 0, sol ? *sol : " SOL: ?", S::Dim);
  // Always three rows, whether or not the balances were found; the callers place what follows by
  // this.
  row += 3;
}

void draw_trade_panel(const StateLock& held, const Window& win, const AppState& state,
                      const TradeForm& form) {
  // The pool is looked up by address on each draw rather than kept as a pointer, so a pool that
  // has left the map leads back to the selector.
  const PoolInfo* info = form.has_pool ? pool_by_key(held, state.pool_map, form.pool) : nullptr;
  if (info == nullptr) {
    select_pair(held, win, state, form);
    return;
  }
  draw_title(win, *info);
  if (win.height() < 4) return;
  // The title takes the first row and the key hints the last, so a 16-row window leaves a body of
  // 14 rows, the least the grid accepts.
  const Window body = win.child(0, 1, win.width(), win.height() - 2);
  if (body.width() < 70 || body.height() < 14) {
    draw_compact_body(body, state, *info, form);
  } else {
    draw_wide_body(held, body, state, *info, form);
  }
  draw_key_hints(win, form);
}

bool pair_matches_search(const PoolInfo& pool, std::string_view search) {
  // Needed for a pool with an empty label: std::search would return the end of the label there,
  // and the empty search would count as no match.
  if (search.empty()) return true;
  std::array<char, kPairLabelSize> buffer;
  const std::string_view label = pool_pair_label(pool, buffer);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Both sides are lowered, so "sol" finds "SOL/USDC". Only A to Z change; other bytes must match
  // exactly.
  const auto it = std::search(label.begin(), label.end(), search.begin(), search.end(),
                              [&](char x, char y) { return lower(x) == lower(y); });
  return it != label.end();
}

bool trade_list_includes(const PoolInfo& pool, const TradeForm& form) {
  // One non-zero balance is enough to be listed. The search text applies whether or not the search
  // line is open.
  return (pool.pool.balance0 != 0 || pool.pool.balance1 != 0) &&
         pair_matches_search(pool, form.search.view());
}

}  // namespace vmr::tui
