// Limit-order books attached to pools ("ORDERBOK"): the decoded book of 64 order slots, order
// expiry, the count of live orders and the best bid and ask.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kOrderbookMagic = "ORDERBOK";
inline constexpr size_t kOrderbookMinSize = 80;
inline constexpr size_t kOrderbookSlots = 64;
inline constexpr size_t kOrderSize = 64;
inline constexpr size_t kOrderbookOrdersOffset = 80;
// Order-book listings filter on dataSize alone.
inline constexpr uint64_t kOrderbookListDataSize = 4736;

// Order prices are fixed-point: 1.0 is this many units of `Order::price`.
inline constexpr double kOrderPriceScale = 1'000'000.0;

struct Order {
  Pubkey owner;
  uint64_t price = 0;  // scaled by kOrderPriceScale
  uint64_t amount = 0;
  int64_t expiry = 0;  // unix seconds; 0 or negative: never expires
  uint8_t side = 0;    // 0 buy; any other value sell
  bool active = false;
  std::array<uint8_t, 6> pad_58{};
};

struct OrderbookAccount {
  std::array<uint8_t, 8> discriminator{};
  Pubkey pool;
  Pubkey authority;
  uint8_t order_count = 0;  // raw byte; readers use at most 64
  std::array<uint8_t, 7> pad_73{};
  // Slots at or past min(order_count, 64), and slots the data does not hold whole, are all zero.
  std::array<Order, kOrderbookSlots> orders{};
};

// Errors: InvalidDataSize (fewer than 80 bytes), InvalidDiscriminator. Data shorter than its
// declared orders is not an error: the missing slots are empty.
Result<OrderbookAccount> parse_orderbook_account(std::span<const uint8_t> data);

// Expiry is judged at `now`, a unix second: the caller's time (a command's Context, the
// application's seams), so a test fixes it where it builds them.

// expiry > 0 and now >= expiry.
bool is_order_expired(const Order& order, int64_t now);

// Walk the first min(order_count, 64) slots, taking only active, unexpired orders.
uint8_t count_orderbook_active_orders(const OrderbookAccount& book, int64_t now);
// Highest price among live orders with side 0; nothing when there is none.
std::optional<uint64_t> find_orderbook_best_bid(const OrderbookAccount& book, int64_t now);
// Lowest price among live orders with any other side (a price of 0 counts).
std::optional<uint64_t> find_orderbook_best_ask(const OrderbookAccount& book, int64_t now);

}  // namespace vmr
