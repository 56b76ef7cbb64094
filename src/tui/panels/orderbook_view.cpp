/*
 * Draws the order books of the application state into a terminal window. The live orders of the
 * first book are merged into one table per side, sorted best price first and then given running
 * totals; the steps must keep that order, because a level's total counts the levels before it. The
 * last running total of a side is both the scale of its bars and its figure in the totals row. One
 * timestamp, read at the start, decides expiry for the ladder, the spread and the summaries alike.
 */
#include "tui/panels/orderbook_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "core/accounts/orderbook_account.hpp"
#include "core/base58.hpp"
#include "core/fixed_format.hpp"
#include "core/saturating.hpp"
#include "protocol/orderbook/format.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

constexpr uint32_t kRuleGlyph = 0x2500;         // ─
constexpr uint32_t kSeparatorGlyph = 0x2502;    // │
constexpr uint32_t kSpreadGlyph = 0x2550;       // ═
constexpr uint32_t kBookBarGlyph = 0x2588;      // █
constexpr uint32_t kDarkShadeGlyph = 0x2593;    // ▓
constexpr uint32_t kMediumShadeGlyph = 0x2592;  // ▒
constexpr uint32_t kLightShadeGlyph = 0x2591;   // ░
constexpr uint32_t kUpGlyph = 0x25B2;           // ▲
constexpr uint32_t kDownGlyph = 0x25BC;         // ▼

// The bars sit on a fixed tint so that the side reads the same under every theme.
constexpr Colour kBidTint = Colour::rgb(17, 30, 20);
constexpr Colour kAskTint = Colour::rgb(30, 17, 20);

// Below this width the ladder has no bars.
constexpr int kLadderBarMinWidth = 33;
// Title, rules, header, spread and totals rows around the levels.
constexpr int kLadderFixedRows = 7;

// Bytes stand for columns here, which holds only for ASCII text. The arrows are drawn as separate
// cells and so do not enter these lengths.
int byte_width(std::string_view text) { return static_cast<int>(text.size()); }

// The spread row: both best prices around the spread percentage, centred in a double rule.
void draw_spread_row(const Window& win, int row, const OrderbookAccount& book, int64_t now) {
  const int width = win.width();
  const Style rule = palette_style(Slot::Warning, Slot::Background);
  const std::optional<uint64_t> best_bid = find_orderbook_best_bid(book, now);
  const std::optional<uint64_t> best_ask = find_orderbook_best_ask(book, now);
  // With a side missing there is no midpoint to measure against, so the whole row becomes the
  // rule.
  if (!best_bid || !best_ask) {
    draw_hline(win, row, 0, width - 1, kSpreadGlyph, rule);
    return;
  }
  const double bid = static_cast<double>(*best_bid) / kOrderPriceScale;
  const double ask = static_cast<double>(*best_ask) / kOrderPriceScale;
  const double mid = (bid + ask) * 0.5;
  // Relative to the midpoint: 0.99 and 1.01 give 0.02 / 1.00, shown as 2.00%. Two zero prices
  // would make the midpoint zero, hence the check before dividing.
  const double spread = mid > 0 ? (ask - bid) / mid * 100 : 0;
  std::array<char, 64> buffer{};
  const std::string_view text =
      format_fixed(buffer, " {:.4f} -- {:.2f}% -- {:.4f} ", bid, spread, ask).value_or(" ? ");
  const int length = byte_width(text);
  // At width 40 a 27-byte text starts at 20 - 13 = 7. Text wider than the window starts at column
  // 0, and the left rule then ends at -1 and draws nothing.
  const int start = std::max(width / 2 - length / 2, 0);
  draw_hline(win, row, 0, start - 1, kSpreadGlyph, rule);
  put(win, row, start, text, rule);
  draw_hline(win, row, start + length, width - 1, kSpreadGlyph, rule);
  // Both prices are written again over the neutral text in their side's colour, the ask measured
  // from the right end. They share this buffer, so the bid must be drawn before the ask is
  // formatted.
  std::array<char, 12> price{};
  if (auto bid_text = format_float_4dp(price, bid)) {
    put(win, row, start + 1, *bid_text, palette_style(Slot::Positive));
  }
  if (auto ask_text = format_float_4dp(price, ask)) {
    put(win, row, start + length - byte_width(*ask_text) - 1, *ask_text,
        palette_style(Slot::Negative));
  }
}

// The totals row: level counts and total sizes of both sides.
void draw_totals_row(const Window& win, int row, uint8_t ask_levels, uint64_t ask_total,
                     uint8_t bid_levels, uint64_t bid_total) {
  const Style ask_style = palette_style(Slot::Negative);
  const Style bid_style = palette_style(Slot::Positive);
  const Style dim = palette_style(Slot::Dim);
  // put_cell takes the column before the row, while put and draw_hline take the row first.
  put_cell(win, 1, row, kDownGlyph, ask_style);
  std::array<char, 32> ask_label{};
  const std::string_view t1 = format_fixed(ask_label, " {} asks ", ask_levels).value_or(" ? ");
  put(win, row, 2, t1, ask_style);
  NumberText ask_size{};
  const std::string_view ask_text = format_scaled(ask_total, 9, ask_size);
  put(win, row, 2 + byte_width(t1), ask_text, dim);
  const int s = std::min(byte_width(ask_text), 10);
  const int t1_len = byte_width(t1);
  // The bid half is left out whole when it cannot start inside the window: " 2 asks " and "8.00"
  // give 8 + 4 + 7 = 19, so it needs a width of at least 20.
  if (t1_len + s + 7 >= win.width()) return;
  put_cell(win, t1_len + s + 5, row, kUpGlyph, bid_style);
  std::array<char, 32> bid_label{};
  const std::string_view t2 = format_fixed(bid_label, " {} bids ", bid_levels).value_or(" ? ");
  put(win, row, t1_len + s + 6, t2, bid_style);
  NumberText bid_size{};
  put(win, row, t1_len + s + 6 + byte_width(t2), format_scaled(bid_total, 9, bid_size), dim);
}

}  // namespace

// The count is account data and can exceed the array: 200 still yields 64 slots. The span points
// into `book`, which must outlive it.
std::span<const Order> readable_orders(const OrderbookAccount& book) {
  return {book.orders.data(), std::min<size_t>(book.order_count, kOrderbookSlots)};
}

bool order_is_live(const Order& order, int64_t now) {
  return order.active && !is_order_expired(order, now);
}

// The linear search keeps prices unique within the table. A full table still merges orders at
// prices it holds; only new prices are dropped, and their amounts are then absent from the totals
// too.
void depth_add_order(DepthLevels& levels, uint8_t& count, uint64_t price, uint64_t amount) {
  for (uint8_t i = 0; i < count; ++i) {
    DepthLevel& level = levels[i];
    if (level.price != price) continue;
    level.size = saturating_add(level.size, amount);
    // Wrapping from 255 to 0 would make draw_depth_row leave out the merge label.
    if (level.order_count < 255) ++level.order_count;
    return;
  }
  if (count >= kDepthLevels) return;
  levels[count] = {.price = price, .size = amount, .cumulative = 0, .order_count = 1};
  ++count;
}

// Insertion sort, at most 32 entries: ascending, 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3.
void depth_sort_levels(DepthLevels& levels, uint8_t count, bool ascending) {
  const uint8_t used = std::min<uint8_t>(count, kDepthLevels);
  for (uint8_t i = 1; i < used; ++i) {
    const DepthLevel moving = levels[i];
    // Signed, because the scan ends at -1 when the level belongs in front.
    int j = i - 1;
    while (j >= 0 &&
           (ascending ? levels[j].price > moving.price : levels[j].price < moving.price)) {
      levels[j + 1] = levels[j];
      --j;
    }
    levels[j + 1] = moving;
  }
}

// Needs sorted levels: sizes 10, 20, 30 give 10, 30, 60. The running total never falls, so the
// last used level holds the side's maximum.
void depth_accumulate(DepthLevels& levels, uint8_t count) {
  uint64_t total = 0;
  for (uint8_t i = 0; i < std::min<uint8_t>(count, kDepthLevels); ++i) {
    total = saturating_add(total, levels[i].size);
    levels[i].cumulative = total;
  }
}

// When rows are short, the asks get half, rounded down, plus what the bids leave of an equal half;
// the bids then take the remainder up to their count. Ten rows for 12 asks and 3 bids split into 5
// + 2 = 7 and 3; for 2 asks and 12 bids, into 2 and 8.
DepthRowShare depth_share_rows(int available, int ask_levels, int bid_levels) {
  available = std::max(available, 0);
  int a = std::min(ask_levels, static_cast<int>(kDepthLevels));
  int b = std::min(bid_levels, static_cast<int>(kDepthLevels));
  if (a + b > available) {
    const int half = available / 2;
    a = std::min(a, half + std::max(half - b, 0));
  }
  b = std::min(b, std::max(available - a, 0));
  return {a, b};
}

void draw_hline(const Window& win, int row, int first, int last, uint32_t glyph,
                const Style& style) {
  if (row < 0 || row >= win.height()) return;
  for (int col = std::max(first, 0); col <= last && col < win.width(); ++col) {
    win.set(row, col, glyph, style);
  }
}

void put_cell(const Window& win, int col, int row, uint32_t glyph, const Style& style) {
  if (row < 0 || row >= win.height() || col < 0 || col >= win.width()) return;
  win.set(row, col, glyph, style);
}

void draw_depth_row(const Window& win, int row, int bar_width, int text_col,
                    const DepthLevel& level, uint64_t max_cumulative, bool is_bid, bool marked) {
  const Slot side = is_bid ? Slot::Positive : Slot::Negative;
  const Colour tint = is_bid ? kBidTint : kAskTint;
  const Style side_style = palette_style(side);
  // The maximum is a divisor, so zero means no bar. A single column gets no bar either, only the
  // separator after it.
  if (bar_width >= 2 && max_cumulative != 0) {
    const double ratio =
        std::min(static_cast<double>(level.cumulative) / static_cast<double>(max_cumulative), 1.0);
    // At width 12, a cumulative of 5 out of 8 gives 7.5: seven solid cells and a remainder of 0.5,
    // which takes the medium shade. Remainders below 0.2 are not shown.
    const double x = bar_width * ratio;
    const int full = static_cast<int>(x);
    const double frac = x - full;
    uint32_t partial_glyph = 0;
    if (frac >= 0.75) {
      partial_glyph = kDarkShadeGlyph;
    } else if (frac >= 0.5) {
      partial_glyph = kMediumShadeGlyph;
    } else if (frac >= 0.2) {
      partial_glyph = kLightShadeGlyph;
    }
    const int partial = partial_glyph != 0 && full < bar_width ? 1 : 0;
    const int blanks = std::max(bar_width - (full + partial), 0);
    const Style blank_style{palette_colour(Slot::Dim), tint};
    const Style bar_style{palette_colour(side), tint};
    // Blanks come first, so the solid part rests against the separator. They are painted as well,
    // which carries the tint across the whole bar area.
    for (int col = 0; col < blanks; ++col) put_cell(win, col, row, ' ', blank_style);
    int col = blanks;
    if (partial != 0) put_cell(win, col++, row, partial_glyph, bar_style);
    for (int i = 0; i < full && col < bar_width; ++i)
      put_cell(win, col++, row, kBookBarGlyph, bar_style);
  }
  if (bar_width > 0) put_cell(win, bar_width, row, kSeparatorGlyph, palette_style(Slot::Border));

  std::array<char, 16> price{};
  const std::string_view price_text =
      format_float_4dp(price, static_cast<double>(level.price) / kOrderPriceScale).value_or("?");
  put(win, row, text_col + 1, price_text, marked ? bold(side_style) : side_style);
  NumberText size{};
  const std::string_view size_text = format_scaled(level.size, 9, size);
  put(win, row, text_col + 10, size_text, palette_style(Slot::Text));
  // The label follows the size but starts no more than seven columns in. The cumulative is drawn
  // afterwards and covers a label that reaches its column.
  if (level.order_count > 1) {
    std::array<char, 8> merged{};
    if (auto text = format_fixed(merged, "x{}", level.order_count)) {
      put(win, row, text_col + 10 + std::min(byte_width(size_text), 7), *text,
          palette_style(Slot::Dim));
    }
  }
  NumberText cumulative{};
  put(win, row, text_col + 19, format_scaled(level.cumulative, 9, cumulative),
      palette_style(Slot::Dim));
  // With bars this is the window's last column: the bar takes width - 28, and 1 + 26 more lands on
  // width - 1.
  if (marked && text_col + 26 < win.width()) {
    put_cell(win, text_col + 26, row, is_bid ? kUpGlyph : kDownGlyph, side_style);
  }
}

void draw_orderbook_list_rows(const Window& win, int& row,
                              std::span<const AddressedAccount<OrderbookAccount>> books,
                              int64_t now) {
  if (books.size() <= 1) return;
  const Style dim = palette_style(Slot::Dim);
  // Book 0 is the ladder, so summaries cover indices 1 to 3.
  for (size_t i = 1; i < std::min<size_t>(books.size(), 4); ++i) {
    if (row >= win.height() - 1) return;
    const OrderbookAccount& book = books[i].account;
    std::array<char, kPubkeyBase58Max> address{};
    std::array<char, 64> buffer{};
    const std::string_view text =
        format_fixed(buffer, " {}.. {}/{}", address_prefix(book.pool, address, 8),
                     count_orderbook_active_orders(book, now), book.order_count)
            .value_or(" ?");
    put(win, row, 0, text, dim);
    const int length = byte_width(text);
    std::array<char, 16> price{};
    if (const auto bid = find_orderbook_best_bid(book, now)) {
      if (auto label =
              format_fixed(price, " B:{:.4f}", static_cast<double>(*bid) / kOrderPriceScale)) {
        put(win, row, std::min(length + 1, win.width() - 1), *label, palette_style(Slot::Positive));
      }
    }
    // The ask offset does not depend on the bid, so the column holds when a book has no bid. After
    // a 15-byte text the labels start at columns 16 and 31.
    if (const auto ask = find_orderbook_best_ask(book, now)) {
      if (auto label =
              format_fixed(price, " A:{:.4f}", static_cast<double>(*ask) / kOrderPriceScale)) {
        put(win, row, std::min(length + 16, win.width() - 1), *label,
            palette_style(Slot::Negative));
      }
    }
    ++row;
  }
}

void draw_orderbook_view(const StateLock&, const Window& win, const AppState& state) {
  const Style dim = palette_style(Slot::Dim);
  const int64_t now = state.seams.now_unix_seconds();
  const auto books = state.orderbooks.used();
  if (books.empty()) {
    put(win, 1, 0, " No orderbooks found on-chain", dim);
    put(win, 3, 0, " Max 64 orders per book, 7-day expiry", dim);
    return;
  }
  const int width = win.width();
  const int height = win.height();
  const OrderbookAccount& book = books[0].account;
  const uint8_t active = count_orderbook_active_orders(book, now);
  std::array<char, kPubkeyBase58Max> address{};
  std::array<char, 64> title{};
  put(win, 0, 0,
      format_fixed(title, " {}..  {}/{} orders", address_prefix(book.pool, address, 12), active,
                   book.order_count)
          .value_or(" ?"),
      bold(palette_style(Slot::Text)));
  int row = 1;
  // The ladder is skipped, but the other books still get their summaries, from row 3 on.
  if (active == 0) {
    put(win, 1, 0, "  No active orders", dim);
    row = 3;
    draw_orderbook_list_rows(win, row, books, now);
    return;
  }

  DepthLevels asks{};
  DepthLevels bids{};
  uint8_t ask_count = 0;
  uint8_t bid_count = 0;
  for (const Order& order : readable_orders(book)) {
    if (!order_is_live(order, now)) continue;
    // Side 0 is a bid; any other value goes to the asks.
    if (order.side == 0) {
      depth_add_order(bids, bid_count, order.price, order.amount);
    } else {
      depth_add_order(asks, ask_count, order.price, order.amount);
    }
  }
  depth_sort_levels(asks, ask_count, true);
  depth_sort_levels(bids, bid_count, false);
  depth_accumulate(asks, ask_count);
  depth_accumulate(bids, bid_count);
  // The check keeps an empty side from indexing at -1. Levels that later find no row in the window
  // still count in this total.
  const uint64_t ask_max = ask_count == 0 ? 0 : asks[ask_count - 1].cumulative;
  const uint64_t bid_max = bid_count == 0 ? 0 : bids[bid_count - 1].cumulative;

  // 28 columns are kept for the separator, the figures and the arrow: width 33 leaves 5 for the
  // bar, width 40 leaves 12.
  const int bar_width = width >= kLadderBarMinWidth ? width - 28 : 0;
  const int text_col = bar_width + 1;
  const DepthRowShare share =
      depth_share_rows(std::max(height - kLadderFixedRows, 0), ask_count, bid_count);

  const Style border = palette_style(Slot::Border);
  draw_hline(win, 1, 0, width - 1, kRuleGlyph, border);
  if (bar_width > 0) {
    put(win, 2, 1, "Depth", dim);
    put_cell(win, bar_width, 2, kSeparatorGlyph, border);
  }
  put(win, 2, bar_width + 2, "Price", dim);
  put(win, 2, bar_width + 11, "Size", dim);
  put(win, 2, bar_width + 20, "Cumul", dim);

  row = 3;
  // Counting down puts the best ask next to the spread. When rows are short, the asks left out are
  // the ones furthest from it.
  for (int i = share.asks - 1; i >= 0 && row < height - 3; --i) {
    draw_depth_row(win, row++, bar_width, text_col, asks[static_cast<size_t>(i)], ask_max, false,
                   i == 0);
  }
  // The limits on `row` matter in windows too low for the fixed rows: at height 5 the spread is
  // left out, while the rule and the totals still fit.
  if (row < height - 2) draw_spread_row(win, row++, book, now);
  for (int i = 0; i < share.bids && row < height - 2; ++i) {
    draw_depth_row(win, row++, bar_width, text_col, bids[static_cast<size_t>(i)], bid_max, true,
                   i == 0);
  }
  if (row < height - 1) draw_hline(win, row++, 0, width - 1, kRuleGlyph, border);
  if (row < height) draw_totals_row(win, row++, ask_count, ask_max, bid_count, bid_max);
  draw_orderbook_list_rows(win, row, books, now);
}

}  // namespace vmr::tui
