// The order-book view: the first loaded book as a depth ladder (asks above a spread line, bids
// below, each level with a bar of its cumulative depth), a totals line, and one-line summaries
// of the next three books. Level tables live on the stack; order expiry follows core's clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/accounts/orderbook_account.hpp"
#include "tui/state/account_list.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

// One aggregated price level of a side.
struct DepthLevel {
  uint64_t price = 0;  // scaled by 10^6
  uint64_t size = 0;   // saturating sum of the merged amounts
  uint64_t cumulative = 0;
  uint8_t order_count = 0;  // saturates at 255
};

inline constexpr size_t kDepthLevels = 32;
using DepthLevels = std::array<DepthLevel, kDepthLevels>;

// The slots a reader looks at: the first min(order count, 64).
std::span<const Order> readable_orders(const OrderbookAccount& book);
// Active and not expired at `now` (a unix second: the application's clock).
bool order_is_live(const Order& order, int64_t now);

// Merges one order into a side's table: into the level of the same price, else a new level;
// a full table drops the order.
void depth_add_order(DepthLevels& levels, uint8_t& count, uint64_t price, uint64_t amount);
// Sorts the used levels by price, the best first: asks ascending, bids descending.
void depth_sort_levels(DepthLevels& levels, uint8_t count, bool ascending);
// Each level's cumulative: its size plus those of every better level, saturating.
void depth_accumulate(DepthLevels& levels, uint8_t count);

// The ladder rows the asks and the bids get out of `available` when both do not fit: the bids
// keep their share (and the odd row), the asks take what the bids leave.
struct DepthRowShare {
  int asks = 0;
  int bids = 0;
};
DepthRowShare depth_share_rows(int available, int ask_levels, int bid_levels);

// `glyph` in every cell of `row` from `first` to `last` inclusive.
void draw_hline(const Window& win, int row, int first, int last, uint32_t glyph,
                const Style& style);
// One cell, when it lies inside the window.
void put_cell(const Window& win, int col, int row, uint32_t glyph, const Style& style);

// One ladder row: the depth bar over `bar_width` columns growing leftwards, the separator, then
// price, size (with the merged-order count), cumulative and, on the best level, an arrow.
void draw_depth_row(const Window& win, int row, int bar_width, int text_col,
                    const DepthLevel& level, uint64_t max_cumulative, bool is_bid, bool marked);
// One summary row each for books 2 to 4, from `row` on, orders judged live at `now`; `row` ends
// after the last one.
void draw_orderbook_list_rows(const Window& win, int& row,
                              std::span<const AddressedAccount<OrderbookAccount>> books,
                              int64_t now);
void draw_orderbook_view(const StateLock& held, const Window& win, const AppState& state);

}  // namespace vmr::tui
