/*
 * Draws the detail view of the selected pool and holds the price comparison between pools.
 * draw_pool_detail_panel finds the pool and its order book, writes the title line, and hands the
 * rest of the window to a single text column or to a grid of titled boxes, depending on its size.
 * Both layouts read the state in place, so the caller's StateLock has to last for the whole draw.
 * Lines are formatted into small stack buffers, with a fixed fallback text when formatting gives
 * no result. For the comparison, priced_pool reduces a pool to price, fee and pair key, and
 * scan_priced_pools looks for price gaps within a key.
 */
#include "tui/panels/detail_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/accounts/orderbook_account.hpp"
#include "core/base58.hpp"
#include "core/fixed_format.hpp"
#include "core/little_endian.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/panels/orderbook_view.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/layout.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

// Below this body size the panel is one column of text.
constexpr int kDetailWideMinWidth = 80;
// Counts the rows below the title line, so the window itself needs 17 for the grid.
constexpr int kDetailWideMinHeight = 16;
// Used for the LP supply and for order amounts alike.
constexpr uint8_t kLpDecimals = 9;
constexpr uint32_t kFullGlyph = 0x2588;  // █

// Gives the first book of the pool, or null if none is loaded. The pointer leads into the state
// and is valid only while the caller holds the lock.
const OrderbookAccount* book_of_pool(const AppState& state, const Pubkey& pool) {
  for (const auto& entry : state.orderbooks.used()) {
    if (entry.account.pool == pool) return &entry.account;
  }
  return nullptr;
}

// A ramp_end of 0 counts as no ramp, and once amp has reached the target there is nothing left to
// announce.
bool ramp_pending(const PoolViewFields& pool) {
  return pool.ramp_end != 0 && pool.target_amp != pool.amp;
}

// The spread between the best prices as a percentage of their mid price.
double spread_percent(uint64_t bid, uint64_t ask) {
  // The price scale cancels out: a bid of 99 and an ask of 101 give 2 / 100, so 2 percent, in
  // whatever unit. The ask must not be below the bid, since they are subtracted unsigned; both
  // callers check that first.
  const double mid = (static_cast<double>(bid) + static_cast<double>(ask)) / 2 / kOrderPriceScale;
  if (mid <= 0) return 0;
  return static_cast<double>(ask - bid) / kOrderPriceScale / mid * 100;
}

// ---- Compact layout

void draw_token_line(const Window& body, int row, std::string_view symbol, uint64_t amount,
                     uint8_t decimals) {
  NumberText number{};
  std::array<char, 64> line{};
  put(body, row, 0,
      format_indented_name_value(line, symbol, format_amount(amount, decimals, number))
          .value_or("   ?"),
      palette_style(Slot::Text));
}

// The order book's lines from `row`; the row after the last one written.
int draw_compact_book(const Window& body, int row, const OrderbookAccount& book, int64_t now) {
  // The given row itself stays blank as a gap above the heading. Bid, ask and spread each take a
  // row only if they exist, so the returned row depends on the book and the caller must go on from
  // there.
  const Style text = palette_style(Slot::Text);
  put(body, row + 1, 0, " Orderbook", bold(text));
  std::array<char, 64> line{};
  put(body, row + 2, 0,
      format_fixed(line, "   {}/{} active orders", count_orderbook_active_orders(book, now),
                   book.order_count)
          .value_or("   ?"),
      text);
  int next = row + 3;
  const std::optional<uint64_t> bid = find_orderbook_best_bid(book, now);
  const std::optional<uint64_t> ask = find_orderbook_best_ask(book, now);
  if (bid) {
    put(body, next++, 0,
        format_fixed(line, "   Best Bid: {:.6f}", static_cast<double>(*bid) / kOrderPriceScale)
            .value_or("   Bid: ?"),
        palette_style(Slot::Positive));
  }
  if (ask) {
    put(body, next++, 0,
        format_fixed(line, "   Best Ask: {:.6f}", static_cast<double>(*ask) / kOrderPriceScale)
            .value_or("   Ask: ?"),
        palette_style(Slot::Negative));
  }
  // Equal or crossed prices give no spread line. The strict comparison also keeps the unsigned
  // subtraction below from wrapping.
  if (bid && ask && *bid < *ask) {
    put(body, next++, 0,
        format_fixed(line, "   Spread: {:.6f} ({:.1f}%)",
                     static_cast<double>(*ask - *bid) / kOrderPriceScale,
                     spread_percent(*bid, *ask))
            .value_or("   Spread: ?"),
        palette_style(Slot::Dim));
  }
  return next;
}

void draw_compact_scan(const StateLock& held, const Window& body, int row, const AppState& state) {
  std::array<ArbOpportunity, kArbOpportunities> found{};
  uint8_t count = 0;
  count = scan_pair_prices(pools_by_tvl(held, state.pool_map), found);
  if (count == 0) return;
  put(body, row, 0, " Arb Opportunities:", palette_style(Slot::Dim));
  const Style positive = palette_style(Slot::Positive);
  int line_row = row + 1;
  for (uint8_t i = 0; i < count; ++i) {
    const ArbOpportunity& arb = found[i];
    // Entries without a net gain are passed over before line_row moves, so they leave no gap
    // between the lines.
    if (arb.net_bps == 0) continue;
    std::array<char, 48> line{};
    put(body, line_row, 0,
        format_fixed(line, "   P{}>P{} +{}bp ({}bp spread)", arb.low_index, arb.high_index,
                     arb.net_bps, arb.spread_bps)
            .value_or("   ?"),
        positive);
    // Stops at the row before last, so the body's last row stays free. In a body of 20 rows the
    // last line can be on row 18.
    if (line_row + 2 >= body.height()) break;
    ++line_row;
  }
}

// Rows 0 to 8 are fixed; from there on `c` and then `n` carry the next free row. The first blocks
// are written without a height check, while the price, book and scan blocks each check that they
// have room and are left out if not.
void draw_compact_layout(const StateLock& held, const Window& body, const AppState& state,
                         const PoolInfo& info, const OrderbookAccount* book) {
  const PoolViewFields& pool = info.pool;
  const Style text = palette_style(Slot::Text);
  const Style dim = palette_style(Slot::Dim);
  const int height = body.height();

  put(body, 0, 0, " Address: ", dim);
  std::array<char, kPubkeyBase58Max> address{};
  const std::string_view address_text = pubkey_to_base58(info.address, address);
  put(body, 0, 10, address_text.empty() ? "?" : address_text, text);

  put(body, 2, 0, " Balances", bold(text));
  draw_token_line(body, 3, symbol_or(info.symbol0_view(), "Token0"), pool.balance0, info.decimals0);
  draw_token_line(body, 4, symbol_or(info.symbol1_view(), "Token1"), pool.balance1, info.decimals1);
  NumberText number{};
  std::array<char, 64> line{};
  put(body, 5, 0,
      format_fixed(line, "   LP Supply: {}", format_amount(pool.lp_supply, kLpDecimals, number))
          .value_or("   LP: ?"),
      text);

  put(body, 7, 0, " Parameters", bold(text));
  put(body, 8, 0,
      format_fixed(line, "   Amp: {}  Fee: {} bps  Admin: {}%", pool.amp, pool.fee_bps,
                   pool.admin_fee)
          .value_or("   ?"),
      text);
  // The statistics start on row 10, leaving row 9 blank. A pending ramp uses row 9 and moves all
  // that follows down by one, so the gap is kept.
  int c = 10;
  if (ramp_pending(pool)) {
    put(body, 9, 0,
        format_fixed(line, "   Ramping: {} -> {}", pool.amp, pool.target_amp)
            .value_or("   Ramping..."),
        palette_style(Slot::Warning));
    c = 11;
  }

  put(body, c, 0, " Trade Stats", bold(text));
  put(body, c + 1, 0,
      format_fixed(line, "   Trades: {}  Vol0: {}  Vol1: {}", pool.trade_count, pool.volume0,
                   pool.volume1)
          .value_or("   ?"),
      text);

  int n = c + 3;
  // The chart begins on row c + 4, and this check makes sure that row c + 6 still exists. If it
  // fails, `n` stays right behind the statistics and the later blocks move up.
  if (c + 6 < height) {
    put(body, c + 3, 0, " 24h Price", bold(text));
    ValueRing closes{};
    const uint8_t count = collect_hourly_closes(pool, closes);
    if (count > 0) {
      // Three columns are kept free on the left and one on the right. The lower bound of 0 matters
      // because the width is cast to an unsigned type.
      const int width = std::clamp(body.width() - 4, 0, 24);
      // The ring position after the last close is `count` itself while the ring is partly filled,
      // and 0 once count reaches kValueRingSize.
      draw_braille_chart(body, c + 4, 3, static_cast<uint16_t>(width), closes, count,
                         static_cast<uint8_t>(count % kValueRingSize), palette_style(Slot::Info));
      n = c + 8;
    } else {
      put(body, c + 4, 0, "   No candle data", dim);
      n = c + 5;
    }
  }
  // Room is needed for the heading, the count and a first price line, on rows n + 1 to n + 3.
  if (book != nullptr && n + 3 < height)
    n = draw_compact_book(body, n, *book, state.seams.now_unix_seconds());
  if (n + 2 < height) draw_compact_scan(held, body, n, state);
}

// ---- Wide layout

void draw_detail_book_summary(const Window& cell, const OrderbookAccount& book, int64_t now) {
  // The rows close up when a side is missing, so `row` is carried along. With both sides and a
  // spread, the order counts come on row 4 and need a cell of five rows.
  std::array<char, 48> line{};
  put(cell, 0, 0,
      format_fixed(line, " {}/{} active", count_orderbook_active_orders(book, now),
                   book.order_count)
          .value_or(" ?"),
      palette_style(Slot::Text));
  int row = 1;
  const std::optional<uint64_t> bid = find_orderbook_best_bid(book, now);
  const std::optional<uint64_t> ask = find_orderbook_best_ask(book, now);
  if (bid) {
    put(cell, row++, 0,
        format_fixed(line, " Bid: {:.6f}", static_cast<double>(*bid) / kOrderPriceScale)
            .value_or(" Bid: ?"),
        palette_style(Slot::Positive));
  }
  if (ask) {
    put(cell, row++, 0,
        format_fixed(line, " Ask: {:.6f}", static_cast<double>(*ask) / kOrderPriceScale)
            .value_or(" Ask: ?"),
        palette_style(Slot::Negative));
  }
  if (bid && ask && *bid < *ask) {
    put(cell, row++, 0,
        format_fixed(line, " Spread: {:.4f} ({:.1f}%)",
                     static_cast<double>(*ask - *bid) / kOrderPriceScale,
                     spread_percent(*bid, *ask))
            .value_or(" ?"),
        palette_style(Slot::Dim));
  }
  // Checked before the loop, so the orders are not counted when the line has no place.
  if (row >= cell.height()) return;
  uint32_t buys = 0;
  uint32_t sells = 0;
  // Only live orders are counted, by the same time as the best prices above. Side 0 is a buy and
  // any other value a sell, as in the order list.
  for (const Order& order : readable_orders(book)) {
    if (!order_is_live(order, now)) continue;
    ++(order.side == 0 ? buys : sells);
  }
  put(cell, row, 0, format_fixed(line, " Buy: {}  Sell: {}", buys, sells).value_or(" ?"),
      palette_style(Slot::Text));
}

// A depth bar after an order row: the amount's share of the largest, in eighths of a cell.
void draw_order_bar(const Window& cell, int row, uint64_t amount, uint64_t largest, Slot side) {
  // The bar starts at column 28 and leaves the last column free. In a cell 49 wide the span is 20:
  // an amount of 3 against a largest of 8 gives 7.5, so seven full cells and a light one for the
  // half. The caller must pass a largest amount above zero, as it is the divisor.
  const int span = cell.width() - 29;
  const double share = std::min(static_cast<double>(amount) / static_cast<double>(largest), 1.0);
  const double length = span * share;
  const int full = std::min(static_cast<int>(length), cell.width() - 28);
  const double frac = length - static_cast<int>(length);
  const Style style = palette_style(side);
  for (int i = 0; i < full; ++i) cell.set(row, 28 + i, kFullGlyph, style);
  // A remainder of up to an eighth is dropped. Above that the glyph is light up to a half, medium
  // up to three quarters and dark beyond.
  if (frac > 0.125 && full < span) {
    const uint32_t glyph = frac > 0.75 ? 0x2593 : frac > 0.5 ? 0x2592 : 0x2591;  // ▓ ▒ ░
    cell.set(row, 28 + full, glyph, style);
  }
}

// Goes through the orders twice: first to find the largest live amount, which sets the scale of
// the bars, then to draw. The scale includes orders that no longer fit into the cell, so bars keep
// their length when the height changes. Rows follow the order of the book's storage and are not
// sorted by price.
void draw_detail_orders(const Window& cell, const OrderbookAccount& book, int64_t now) {
  const Style dim = palette_style(Slot::Dim);
  put(cell, 0, 0, " Side", dim);
  put(cell, 0, 7, "Price", dim);
  put(cell, 0, 18, "Amount", dim);
  uint64_t largest = 0;
  for (const Order& order : readable_orders(book)) {
    if (order_is_live(order, now)) largest = std::max(largest, order.amount);
  }
  int row = 1;
  for (const Order& order : readable_orders(book)) {
    if (row >= cell.height()) break;
    if (!order_is_live(order, now)) continue;
    const Slot side = order.side == 0 ? Slot::Positive : Slot::Negative;
    put(cell, row, 1, order.side == 0 ? "BUY " : "SELL", palette_style(side));
    std::array<char, 16> price{};
    put(cell, row, 7,
        format_fixed(price, "{:.6f}", static_cast<double>(order.price) / kOrderPriceScale)
            .value_or("?"),
        palette_style(Slot::Text));
    NumberText amount{};
    put(cell, row, 18, format_amount(order.amount, kLpDecimals, amount), palette_style(Slot::Text));
    // Above 31 columns the bar has at least three cells. The second condition avoids a division by
    // zero when every live order has an amount of 0.
    if (cell.width() > 31 && largest != 0) draw_order_bar(cell, row, order.amount, largest, side);
    ++row;
  }
  if (row == 1) put(cell, 1, 0, " No active orders", dim);
}

// The slot numbers are a contract with draw_wide_layout, which draws into the interiors by the
// same index: a change of order here needs the same change there. Slots 4 and 5 are filled and
// counted only when there is a book.
PanelGrid detail_grid(bool with_book) {
  PanelGrid grid;
  grid.columns = 2;
  grid.column_percent = {50, 50};
  // With a book, three rows of boxes share the height, so the upper ones accept one row less. The
  // minimum heights then add up to 4 + 3 + 4 = 11, against 5 + 4 = 9 without a book, both within
  // the 16 rows of the smallest wide body.
  const uint16_t top = with_book ? 4 : 5;
  const uint16_t middle = with_book ? 3 : 4;
  grid.slots[0] = {.title = "Balances", .min_width = 20, .min_height = top, .column = 0, .row = 0};
  grid.slots[1] = {
      .title = "Parameters", .min_width = 20, .min_height = top, .column = 1, .row = 0};
  grid.slots[2] = {
      .title = "24h Price", .min_width = 20, .min_height = middle, .column = 0, .row = 1};
  grid.slots[3] = {
      .title = "Trade Stats", .min_width = 20, .min_height = middle, .column = 1, .row = 1};
  if (with_book) {
    grid.rows = 3;
    grid.row_percent = {35, 30, 35};
    grid.slots[4] = {.title = "Orderbook", .min_width = 20, .min_height = 4, .column = 0, .row = 2};
    grid.slots[5] = {.title = "Orders", .min_width = 20, .min_height = 4, .column = 1, .row = 2};
    grid.count = 6;
  } else {
    grid.rows = 2;
    grid.row_percent = {50, 50};
    grid.count = 4;
  }
  return grid;
}

void draw_wide_layout(const Window& body, const PoolInfo& info, const OrderbookAccount* book,
                      int64_t now) {
  // The grid decides which boxes fit; an interior is drawn into only if its slot is reported as
  // shown.
  const GridLayout layout = draw_panel_grid(body, detail_grid(book != nullptr), kGridSlots);
  if (layout.shown[0]) draw_detail_balances(layout.interiors[0], info);
  if (layout.shown[1]) draw_detail_parameters(layout.interiors[1], info);
  if (layout.shown[2]) draw_detail_price(layout.interiors[2], info);
  if (layout.shown[3]) draw_detail_trade_stats(layout.interiors[3], info);
  // Has to come before the last two boxes, which dereference the book.
  if (book == nullptr) return;
  if (layout.shown[4]) draw_detail_book_summary(layout.interiors[4], *book, now);
  if (layout.shown[5]) draw_detail_orders(layout.interiors[5], *book, now);
}

// Saturates instead of wrapping: 70,000 becomes 65,535, where a plain cast would give 4,464.
uint16_t cap_u16(uint64_t value) {
  return static_cast<uint16_t>(std::min<uint64_t>(value, std::numeric_limits<uint16_t>::max()));
}

// Takes the first two bytes of each mint as a little-endian word, so bytes 0x34 0x12 read as
// 0x1234, and combines the words by XOR, which gives the same key whichever mint comes first.
uint16_t pair_key(const PoolViewFields& pool) {
  const auto low_word = [](const Pubkey& key) {
    return static_cast<uint16_t>(key.bytes[0] | (key.bytes[1] << 8));
  };
  return static_cast<uint16_t>(low_word(pool.mint0) ^ low_word(pool.mint1));
}

}  // namespace

// The price is balance1 per balance0 in millionths, from raw balances: 2,500,000 against 2,000,000
// gives 1,250,000. An empty side gives no result, which also keeps the divisor above zero. The
// product needs 128 bits, since balances above about 1.8e13 times a million exceed 64. Prices
// beyond 32 bits are held at the maximum, and very small ones can round down to 0.
std::optional<PricedPool> priced_pool(const PoolInfo& info) {
  const PoolViewFields& pool = info.pool;
  if (pool.balance0 == 0 || pool.balance1 == 0) return std::nullopt;
  const u128 price = static_cast<u128>(pool.balance1) * 1'000'000u / pool.balance0;
  return PricedPool{
      .price = static_cast<uint32_t>(std::min<u128>(price, std::numeric_limits<uint32_t>::max())),
      .fee = cap_u16(pool.fee_bps),
      .key = pair_key(pool)};
}

// Each ungrouped entry is compared with the later ones of the same key, and the cheapest and
// dearest of them form one candidate. The grouped flags are set in the caller's entries, so a
// second scan needs them cleared. The return value tells how many entries of `out` are filled; the
// others are left as they were.
uint8_t scan_priced_pools(std::span<PricedPool> priced,
                          std::array<ArbOpportunity, kArbOpportunities>& out) {
  const size_t count = priced.size();
  if (count < 2) return 0;

  uint8_t found = 0;
  for (size_t first = 0; first < count; ++first) {
    // A price of 0 is skipped here and below, since the lowest price is the divisor of the spread.
    if (priced[first].grouped || priced[first].price == 0) continue;
    size_t low = first;
    size_t high = first;
    for (size_t other = first + 1; other < count; ++other) {
      if (priced[other].grouped || priced[other].price == 0) continue;
      if (priced[other].key != priced[first].key) continue;
      priced[other].grouped = true;
      if (priced[other].price < priced[low].price) low = other;
      if (priced[other].price > priced[high].price) high = other;
    }
    // The two are the same when the group has one member or equal prices. Once `out` is full,
    // further groups are dropped, so it holds the first ones found in input order and not the best
    // of all.
    if (low == high || found >= kArbOpportunities) continue;
    // A low of 1,000,000 and a high of 1,012,000 give 120 basis points, rounded down. The product
    // is computed in 64 bits because a 32-bit difference times 10,000 would overflow.
    const uint64_t spread = std::min<uint64_t>(
        static_cast<uint64_t>(priced[high].price - priced[low].price) * 10'000 / priced[low].price,
        std::numeric_limits<uint32_t>::max());
    const uint64_t fees = uint64_t{priced[low].fee} + priced[high].fee;
    // The spread has to exceed both 10 and the two fees together, so the stored net is at least 1
    // and the subtraction cannot wrap. With fees of 30 and 25, a spread of 120 leaves 65, while
    // one of 55 is dropped.
    if (spread <= 10 || fees > spread || spread - fees == 0) continue;
    out[found++] = {.low_price = priced[low].price,
                    .high_price = priced[high].price,
                    .low_index = static_cast<uint16_t>(low),
                    .high_index = static_cast<uint16_t>(high),
                    .spread_bps = cap_u16(spread),
                    .net_bps = cap_u16(spread - fees)};
  }
  // Sorts just the filled part, best net first. Being stable, it keeps equal ones in the order
  // they were found.
  std::stable_sort(
      out.begin(), out.begin() + found,
      [](const ArbOpportunity& a, const ArbOpportunity& b) { return a.net_bps > b.net_bps; });
  return found;
}

void draw_detail_balances(const Window& cell, const PoolInfo& info) {
  const PoolViewFields& pool = info.pool;
  const Style text = palette_style(Slot::Text);
  NumberText number{};
  std::array<char, 48> line{};
  put(cell, 0, 0,
      format_name_value(line, symbol_or(info.symbol0_view(), "Token0"),
                        format_amount(pool.balance0, info.decimals0, number))
          .value_or(" ?"),
      text);
  put(cell, 1, 0,
      format_name_value(line, symbol_or(info.symbol1_view(), "Token1"),
                        format_amount(pool.balance1, info.decimals1, number))
          .value_or(" ?"),
      text);
  put(cell, 2, 0,
      format_lp_label(line, format_amount(pool.lp_supply, kLpDecimals, number)).value_or(" LP: ?"),
      text);
  if (pool.paused) put(cell, 3, 0, " [PAUSED]", palette_style(Slot::Negative));
}

void draw_detail_parameters(const Window& cell, const PoolInfo& info) {
  const PoolViewFields& pool = info.pool;
  const Style text = palette_style(Slot::Text);
  std::array<char, 48> line{};
  put(cell, 0, 0, format_fixed(line, " Amp: {}", pool.amp).value_or(" Amp: ?"), text);
  put(cell, 1, 0, format_fixed(line, " Fee: {} bps", pool.fee_bps).value_or(" Fee: ?"), text);
  put(cell, 2, 0, format_fixed(line, " Admin Fee: {}%", pool.admin_fee).value_or(" Admin: ?"),
      text);
  if (ramp_pending(pool)) {
    put(cell, 3, 0, format_fixed(line, " Ramping -> {}", pool.target_amp).value_or(" Ramping..."),
        palette_style(Slot::Warning));
  }
}

void draw_detail_price(const Window& cell, const PoolInfo& info) {
  const PoolViewFields& pool = info.pool;
  ValueRing closes{};
  const uint8_t count = collect_hourly_closes(pool, closes);
  if (count == 0) {
    put(cell, 0, 0, " No candle data", palette_style(Slot::Dim));
    return;
  }
  // One column is kept free on each side, and the chart is at most 36 columns wide.
  const int width = std::clamp(cell.width() - 2, 0, 36);
  draw_braille_chart(cell, 0, 1, static_cast<uint16_t>(width), closes, count,
                     static_cast<uint8_t>(count % kValueRingSize), palette_style(Slot::Info));
  // The remainder keeps the index inside the candle array whatever the account holds.
  const Candle& now = pool.hourly_candles[pool.hourly_index % kHourlyCandleCount];
  // A candle with neither an opening price nor volume is taken as unused and gets no line. The
  // line goes on row 3 below the chart, so the cell needs four rows.
  if ((now.open == 0 && now.volume == 0) || cell.height() < 4) return;
  std::array<char, 80> line{};
  put(cell, 3, 0,
      format_fixed(line, " now: O={:.4f} H={:.4f} L={:.4f} C={:.4f}", now.open / kCandlePriceScale,
                   candle_high(now) / kCandlePriceScale, candle_low(now) / kCandlePriceScale,
                   candle_close(now) / kCandlePriceScale)
          .value_or(" ?"),
      palette_style(Slot::Dim));
}

void draw_detail_trade_stats(const Window& cell, const PoolInfo& info) {
  const PoolViewFields& pool = info.pool;
  const Style text = palette_style(Slot::Text);
  std::array<char, 48> line{};
  put(cell, 0, 0, format_trades_label(line, pool.trade_count).value_or(" Trades: ?"), text);
  put(cell, 1, 0, format_fixed(line, " Vol 0: {}", pool.volume0).value_or(" Vol 0: ?"), text);
  put(cell, 2, 0, format_fixed(line, " Vol 1: {}", pool.volume1).value_or(" Vol 1: ?"), text);
  // The admin fees are on rows 4 and 5 behind a blank row, and both are left out unless they fit
  // together.
  if (cell.height() < 6) return;
  // A value with its top bit set, from 2^63 on, is drawn in the warning colour, though its digits
  // are still printed as an unsigned number.
  const auto fee_style = [](uint64_t value) {
    return palette_style(static_cast<int64_t>(value) < 0 ? Slot::Warning : Slot::Text);
  };
  put(cell, 4, 0, format_fixed(line, " Admin Fee0: {}", pool.admin_fee0).value_or(" ?"),
      fee_style(pool.admin_fee0));
  put(cell, 5, 0, format_fixed(line, " Admin Fee1: {}", pool.admin_fee1).value_or(" ?"),
      fee_style(pool.admin_fee1));
}

// Without a selection the panel shows how to make one. A selected address that is not in the pool
// map gets a message instead, so the selection may name a pool that is not loaded.
void draw_pool_detail_panel(const StateLock& held, const Window& win, const AppState& state,
                            const SelectedPool& selected) {
  const Style text = palette_style(Slot::Text);
  const Style dim = palette_style(Slot::Dim);
  if (!selected.selected) {
    put(win, 1, 1, " No pool selected", bold(text));
    put(win, 3, 1, " 1. Press 2 to open the Pools panel", dim);
    put(win, 4, 1, " 2. Navigate with j/k, press Enter to select", dim);
    put(win, 5, 1, " 3. Press b or Esc to deselect", dim);
    return;
  }
  const PoolInfo* info = pool_by_key(held, state.pool_map, selected.address);
  if (info == nullptr) {
    put(win, 1, 1, " Pool not found in state.", palette_style(Slot::Negative));
    return;
  }
  std::array<char, kPairLabelSize> pair{};
  std::array<char, 48> title{};
  // Each put returns where its text ended, and the next part of the title starts there; the order
  // of these calls is the order on the line.
  TextEnd end =
      put(win, 0, 0, format_spaced_text(title, pool_pair_label(*info, pair)).value_or("Pool"),
          bold(text));
  // The label goes by the amplification alone: 2 and above is called stable, 0 and 1 volatile.
  const bool stable = info->pool.amp >= 2;
  end = put(win, 0, end.col, stable ? " stable" : " volatile",
            palette_style(stable ? Slot::StablePool : Slot::VolatilePool));
  if (info->pool.paused) put(win, 0, end.col, " [PAUSED]", palette_style(Slot::Negative));

  const OrderbookAccount* book = book_of_pool(state, selected.address);
  // A window of one or two rows shows just the title line.
  if (win.height() < 3) return;
  const Window body = win.child(0, 1, win.width(), win.height() - 1);
  // One dimension below its limit is enough for the single column: 200 columns by 15 body rows are
  // still drawn as text.
  if (body.width() < kDetailWideMinWidth || body.height() < kDetailWideMinHeight) {
    draw_compact_layout(held, body, state, *info, book);
  } else {
    // The time is read once and passed on, so the summary and the order list judge by the same
    // second which orders are live.
    draw_wide_layout(body, *info, book, state.seams.now_unix_seconds());
  }
}

}  // namespace vmr::tui
