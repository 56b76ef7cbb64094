/*
 * Turns an order table snapshot into a text depth ladder. aggregate_depth folds the live slots
 * into price levels per side, sorts each side best price first and fills in the running totals.
 * The drawing code depends on that order: it reads the first level as the best price and the last
 * level's total as the depth of the side. append_orderbook_ladder runs the steps and appends each
 * piece to one caller-owned string, returning early for a book whose count is 0. Numbers are
 * formatted into small stack buffers, so the views onto them must be used before those buffers go
 * out of scope.
 */
#include "protocol/orderbook/ladder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "core/accounts/orderbook_account.hpp"
#include "core/known_tokens.hpp"
#include "core/saturating.hpp"
#include "protocol/orderbook/format.hpp"

namespace vmr {
namespace {

// Each glyph takes three bytes of UTF-8 but one column, so bars are counted in cells and never by
// the byte length of the string.
constexpr std::string_view kFullCell = "█";
constexpr std::string_view kDenseCell = "▓";   // more than 3/4 of a cell
constexpr std::string_view kMediumCell = "▒";  // more than 1/2
constexpr std::string_view kLightCell = "░";   // more than 1/8
constexpr std::string_view kRuleCell = "─";
constexpr std::string_view kCenterCell = "═";

template <class... T>
void append(std::string& out, fmt::format_string<T...> format, T&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<T>(args)...);
}

// fmt into a fixed buffer of `N` bytes; `fallback` when the text does not fit.
template <size_t N, class... T>
std::string_view bounded(std::array<char, N>& buffer, std::string_view fallback,
                         fmt::format_string<T...> format, T&&... args) {
  auto r = fmt::format_to_n(buffer.data(), N, format, std::forward<T>(args)...);
  // format_to_n reports the length the whole text would have had, so a size above N means the
  // buffer holds a cut text. A text of exactly N bytes still fits, as no terminator is written.
  if (r.size > N) return fallback;
  return {buffer.data(), r.size};
}

// Merges an order into the level with the same raw price, or opens a new level in slot order.
// Levels stay unsorted with a total of 0 until order_levels runs.
void add_order(DepthSide& side, uint64_t price, uint64_t amount) {
  for (size_t i = 0; i < side.count; ++i) {
    DepthLevel& level = side.levels[i];
    if (level.price == price) {
      level.size = saturating_add(level.size, amount);
      ++level.count;
      return;
    }
  }
  // A side has at most as many levels as the book has slots; the guard keeps the bound anyway.
  if (side.count < side.levels.size()) side.levels[side.count++] = {price, amount, 0, 1};
}

template <class Better>
void order_levels(DepthSide& side, Better better) {
  auto levels = std::span(side.levels).first(side.count);
  std::stable_sort(levels.begin(), levels.end(), better);
  // Totals can only be summed after the sort, since each one covers the levels from the best price
  // up to its own. Ask sizes 2.0 at 1.01 and 0.1 at 1.05 give totals 2.0 and 2.1.
  uint64_t running = 0;
  for (DepthLevel& level : levels) {
    running = saturating_add(running, level.size);
    level.total = running;
  }
}

double to_price(uint64_t raw) { return static_cast<double>(raw) / kOrderPriceScale; }

void append_repeated(std::string& out, std::string_view cell, size_t n) {
  for (size_t i = 0; i < n; ++i) out += cell;
}

// The centre line's text for the sides present.
std::string_view center_text(const DepthBook& book, std::array<char, 80>& buffer) {
  // The view returned points into the caller's buffer or at a literal, so the buffer must outlive
  // its use.
  const bool bids = book.bids.count > 0;
  const bool asks = book.asks.count > 0;
  if (bids && asks) {
    const double bid = to_price(book.bids.levels[0].price);
    const double ask = to_price(book.asks.levels[0].price);
    const double mid = (bid + ask) * 0.5;
    // The spread is taken relative to the mid price: bid 1.00 and ask 1.01 give 0.01 / 1.005,
    // shown as 1.00%. When both prices are 0 the mid is 0 too, and the test avoids dividing by it.
    const double pct = mid > 0 ? (ask - bid) / mid * 100 : 0;
    return bounded(buffer, " spread ? ", " spread {:.4f} ({:.2f}%)  mid {:.4f} ", ask - bid, pct,
                   mid);
  }
  std::array<char, 48> side_buffer{};
  std::string_view text;
  if (bids) {
    text = bounded(side_buffer, " bid ? ", " bid {:.4f} (no asks) ",
                   to_price(book.bids.levels[0].price));
  } else if (asks) {
    text = bounded(side_buffer, " ask ? ", " ask {:.4f} (no bids) ",
                   to_price(book.asks.levels[0].price));
  } else {
    return " no active orders ";
  }
  // The text may lie in side_buffer, which dies on return, so it is copied out. At most 48 bytes
  // go into 80.
  std::copy(text.begin(), text.end(), buffer.begin());
  return {buffer.data(), text.size()};
}

void append_side(std::string& out, const DepthSide& side, bool best_last, double scale,
                 std::string_view colour, std::string_view empty_text, const LadderColours& c) {
  if (side.count == 0) {
    append(out, "  {}{}{}\n", c.dim, empty_text, c.reset);
    return;
  }
  // Bars are scaled per side, so a full bar among the asks and one among the bids can stand for
  // different sizes.
  const uint64_t max = side.max_size();
  for (size_t k = 0; k < side.count; ++k) {
    // Asks are walked backwards so that their best price ends up next to the centre line. With
    // three levels the indexes run 2, 1, 0.
    const size_t i = best_last ? side.count - 1 - k : k;
    append_depth_level(out, side.levels[i], max, scale, colour, c.reset);
  }
}

}  // namespace

LadderColours ladder_colours(bool no_color) {
  if (no_color) return {};
  // The values are positional and must follow the field order of LadderColours: bold, dim, reset,
  // red, green, yellow.
  return {"\x1b[1m", "\x1b[2m", "\x1b[0m", "\x1b[31m", "\x1b[32m", "\x1b[33m"};
}

// Meaningful only after order_levels has filled in the totals.
uint64_t DepthSide::depth() const { return count == 0 ? 0 : levels[count - 1].total; }

uint64_t DepthSide::max_size() const {
  uint64_t max = 0;
  for (size_t i = 0; i < count; ++i) max = std::max(max, levels[i].size);
  return max;
}

DepthBook aggregate_depth(const OrderTableSnapshot& book) {
  DepthBook depth;
  // Capping the slots at the level capacity also means that a side cannot run out of levels, even
  // if every order has its own price.
  const size_t slots = std::min<size_t>(book.order_count, kDepthLevelsPerSide);
  // The count may claim more slots than the data holds, so the walk ends at the first slot that is
  // not held.
  for (size_t i = 0; i < slots && book.holds_slot(i); ++i) {
    ++depth.inspected;
    const OrderSlot order = book.slot(i);
    if (order.active != 1) {
      ++depth.inactive;
      continue;
    }
    ++depth.active;
    add_order(order.side != 0 ? depth.asks : depth.bids, order.price, order.amount);
  }
  // Prices are unique within a side after merging, so neither comparison ever meets a tie.
  order_levels(depth.asks,
               [](const DepthLevel& a, const DepthLevel& b) { return a.price < b.price; });
  order_levels(depth.bids,
               [](const DepthLevel& a, const DepthLevel& b) { return a.price > b.price; });
  return depth;
}

LadderLabels ladder_labels(const PoolAccount* pool) {
  LadderLabels labels;
  if (pool == nullptr) return labels;
  // The two mints are looked up independently, so one known token still gets its symbol. Only
  // token 0 sets the decimals, because sizes on both sides are in its units.
  if (auto token0 = find_known_token_by_mint(to_base58(pool->mint0))) {
    labels.token0 = token0->symbol;
    labels.decimals = token0->decimals;
  }
  if (auto token1 = find_known_token_by_mint(to_base58(pool->mint1)))
    labels.token1 = token1->symbol;
  return labels;
}

void append_depth_level(std::string& out, const DepthLevel& level, uint64_t side_max, double scale,
                        std::string_view colour, std::string_view reset) {
  std::array<char, 12> price_buffer{}, size_buffer{}, total_buffer{};
  std::array<char, 6> count_buffer{};
  const std::string_view price =
      format_float_4dp(price_buffer, to_price(level.price)).value_or("?");
  const std::string_view size =
      format_compact_number(size_buffer, static_cast<double>(level.size) / scale);
  const std::string_view total =
      format_compact_number(total_buffer, static_cast<double>(level.total) / scale);
  // A single order leaves the column blank. The largest 16-bit count, x65535, is exactly the six
  // bytes of the buffer.
  const std::string_view count =
      level.count >= 2 ? bounded(count_buffer, "?", "x{}", level.count) : std::string_view();

  const double ratio =
      side_max == 0 ? 0.0 : static_cast<double>(level.size) / static_cast<double>(side_max);
  // Any non-empty level shows at least one full cell.
  const double cells = ratio > 0 && ratio < 1.0 / kDepthBarCells ? 1.0 : kDepthBarCells * ratio;
  // Size 150 against a maximum of 2,400 gives 1.5 cells: one full cell and a fraction of 0.5,
  // which is not above 1/2 and so draws the light glyph.
  const double whole = std::floor(cells);
  const size_t full = static_cast<size_t>(std::min(whole, double{kDepthBarCells}));
  const double fraction = cells - static_cast<double>(full);
  const bool partial = whole < kDepthBarCells && fraction > 0.125;

  out += "  ";
  out += colour;
  // This unsigned subtraction cannot wrap: full is clamped to the bar width, and a partial glyph
  // is drawn only when fewer whole cells than that are used.
  append_repeated(out, " ", kDepthBarCells - full - (partial ? 1 : 0));
  append_repeated(out, kFullCell, full);
  if (partial) out += fraction > 0.75 ? kDenseCell : fraction > 0.5 ? kMediumCell : kLightCell;
  out += reset;
  append(out, " │ {:>8}  {:>8}  {:>8}  {}{}\n", price, size, total, count, reset);
}

void append_depth_rule(std::string& out, std::string_view colour, std::string_view reset) {
  out += "  ";
  out += colour;
  append_repeated(out, kRuleCell, kDepthRuleWidth);
  out += reset;
}

void append_depth_center_line(std::string& out, std::string_view text, std::string_view colour,
                              std::string_view reset) {
  // Widths are counted in bytes, which equals columns for the ASCII texts passed here. An odd
  // spare cell goes to the right, and a text wider than the rule gets no padding and is not cut.
  const size_t left = text.size() <= kDepthRuleWidth ? (kDepthRuleWidth - text.size()) / 2 : 0;
  const size_t right = kDepthRuleWidth - std::min(text.size(), kDepthRuleWidth) - left;
  out += "  ";
  out += colour;
  append_repeated(out, kCenterCell, left);
  out += text;
  append_repeated(out, kCenterCell, right);
  out += reset;
  out += "\n";
}

void append_orderbook_ladder(std::string& out, std::string_view address_text,
                             const OrderTableSnapshot& book, const LadderLabels& labels,
                             bool show_all, const LadderColours& c) {
  const std::string_view head = address_text.substr(0, 4);
  // Subtracting 4 from a shorter length would wrap around, hence the placeholder for texts of up
  // to three characters.
  const std::string_view tail =
      address_text.size() <= 3 ? "????" : address_text.substr(address_text.size() - 4);
  append(out, "\n  {}{}/{}{}  {}{}...{}{}", c.bold, labels.token0, labels.token1, c.reset, c.dim,
         head, tail, c.reset);
  if (book.order_count == 0) {
    append(out, "  {}empty{}\n\n", c.dim, c.reset);
    return;
  }

  const DepthBook depth = aggregate_depth(book);
  // Raw amounts are divided by this: with 9 decimals, 2,000,000,000 is shown as 2.00.
  const double scale = std::pow(10.0, labels.decimals);
  append(out, "  {} active", depth.active);
  if (depth.inactive > 0) append(out, " {}+{} filled{}", c.dim, depth.inactive, c.reset);
  out += "\n\n";

  append(out, "  {}{:>24} {:>8}  {:>8}  {:>8}  {:>3}{}\n", c.dim, "Depth", "Price", "Size", "Total",
         "#", c.reset);
  append_depth_rule(out, c.dim, c.reset);
  out += "\n";
  append_side(out, depth.asks, true, scale, c.red, "(no asks)", c);
  // Declared here because center_text may return a view into it, which the next call still reads.
  std::array<char, 80> center{};
  append_depth_center_line(out, center_text(depth, center), c.yellow, c.reset);
  append_side(out, depth.bids, false, scale, c.green, "(no bids)", c);
  append_depth_rule(out, c.dim, c.reset);
  out += "\n";

  std::array<char, 16> bid_depth{}, ask_depth{};
  append(out, "  {}▼ bid {} {}{}    {}▲ ask {} {}{}    {}{}+{} levels{}\n", c.green,
         format_compact_number(bid_depth, static_cast<double>(depth.bids.depth()) / scale),
         labels.token0, c.reset, c.red,
         format_compact_number(ask_depth, static_cast<double>(depth.asks.depth()) / scale),
         labels.token0, c.reset, c.dim, depth.bids.count, depth.asks.count, c.reset);

  if (!show_all || depth.inactive == 0) return;
  append(out, "\n  {}INACTIVE ({}){}\n", c.dim, depth.inactive, c.reset);
  // Repeats the walk of aggregate_depth over the slots it inspected, so each index is known to be
  // held and the rows listed match depth.inactive. The first column is the slot index.
  for (size_t i = 0; i < depth.inspected; ++i) {
    const OrderSlot order = book.slot(i);
    if (order.active == 1) continue;
    std::array<char, 14> price_buffer{}, amount_buffer{};
    append(out, "  {}{}{:>3} {:>4} {:>8} {:>8}{}\n", c.dim, order.side == 0 ? c.green : c.red, i,
           order.side == 0 ? "BID" : "ASK",
           format_float_4dp(price_buffer, to_price(order.price)).value_or("?"),
           format_compact_number(amount_buffer, static_cast<double>(order.amount) / scale),
           c.reset);
  }
}

}  // namespace vmr
