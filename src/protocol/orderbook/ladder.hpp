// The depth ladder of one order book, as `vmr orderbook show` prints it: asks above, bids below,
// a centre line with the spread and mid price, one bar per price level scaled to the largest level
// of its side, a depth summary and, on request, the inactive slots. Colours are ANSI escapes, all
// dropped with `--no-color`.
//
// The ladder reads the order table directly rather than through the account decoder: only an
// active byte of exactly 1 makes an order live here, and expiry is not tested.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "protocol/orderbook/book_accounts.hpp"

namespace vmr {

inline constexpr size_t kDepthBarCells = 24;
inline constexpr size_t kDepthRuleWidth = 58;
inline constexpr size_t kDepthLevelsPerSide = 64;

struct LadderColours {
  std::string_view bold, dim, reset, red, green, yellow;
};
// The escapes, or all empty texts with `no_color`.
LadderColours ladder_colours(bool no_color);

// Orders of one side at one price.
struct DepthLevel {
  uint64_t price = 0;
  uint64_t size = 0;   // the orders' amounts summed (saturating)
  uint64_t total = 0;  // sizes summed from the side's best price up to this level (saturating)
  uint16_t count = 0;  // orders at this price
};

// One side's levels, best price first once aggregated.
struct DepthSide {
  std::array<DepthLevel, kDepthLevelsPerSide> levels{};
  size_t count = 0;

  uint64_t depth() const;     // the last level's total; 0 when empty
  uint64_t max_size() const;  // the largest level size; 0 when empty
};

struct DepthBook {
  DepthSide asks;  // side byte non-zero, lowest price first
  DepthSide bids;  // side byte 0, highest price first
  uint32_t active = 0;
  uint32_t inactive = 0;  // every other slot inspected ("filled")
  size_t inspected = 0;   // slots looked at: min(count, 64), cut at the first not wholly held
};

// Aggregates the live orders of the book into price levels per side.
DepthBook aggregate_depth(const OrderTableSnapshot& book);

// How sizes are labelled and scaled: token-0 units for both sides.
struct LadderLabels {
  std::string_view token0 = "Token0";
  std::string_view token1 = "Token1";
  uint8_t decimals = 9;  // of token 0
};
// Known-token symbols of the pool's mints and token 0's decimals; the defaults for what is not
// known, and for no pool at all.
LadderLabels ladder_labels(const PoolAccount* pool);

// One level row: the bar right-aligned in 24 cells, then price, size, total and order count.
void append_depth_level(std::string& out, const DepthLevel& level, uint64_t side_max, double scale,
                        std::string_view colour, std::string_view reset);
// Two spaces and 58 box-drawing dashes in `colour`; no newline.
void append_depth_rule(std::string& out, std::string_view colour, std::string_view reset);
// `text` centred between double rules 58 cells wide, and a newline.
void append_depth_center_line(std::string& out, std::string_view text, std::string_view colour,
                              std::string_view reset);

// The whole view of the book given as `address_text`.
void append_orderbook_ladder(std::string& out, std::string_view address_text,
                             const OrderTableSnapshot& book, const LadderLabels& labels,
                             bool show_all, const LadderColours& colours);

}  // namespace vmr
