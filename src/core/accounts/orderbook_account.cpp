/*
 * Decodes the raw bytes of an order-book account into a fixed array of slots, then answers
 * questions about it at a second the caller passes in. The parser checks size and magic before it
 * reads a field. The live count and the two price searches walk the same clamped range of slots
 * and share one test for a live order, so they agree on which orders count.
 */
#include "core/accounts/orderbook_account.hpp"

#include <algorithm>

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

// The count is a raw byte of up to 255 but the array has 64 slots, so each loop over them takes
// its bound here: a count of 200 gives 64.
size_t slots_in_use(const OrderbookAccount& book) {
  return std::min<size_t>(book.order_count, kOrderbookSlots);
}

bool is_live(const Order& o, int64_t now) { return o.active && !is_order_expired(o, now); }

}  // namespace

Result<OrderbookAccount> parse_orderbook_account(std::span<const uint8_t> data) {
  auto checked = check_account(data, kOrderbookMinSize, kOrderbookMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  OrderbookAccount b;
  b.discriminator = r.bytes<8>(0);
  b.pool = r.pubkey(8);
  b.authority = r.pubkey(40);
  b.order_count = r.u8(72);
  b.pad_73 = r.bytes<7>(73);
  const size_t n = slots_in_use(b);
  for (size_t j = 0; j < n; ++j) {
    const size_t at = kOrderbookOrdersOffset + kOrderSize * j;
    // Slot 1 starts at 144 and ends at 208, so 207 bytes of data leave it at its defaults.
    if (data.size() < at + kOrderSize) break;  // later slots lie further out still
    Order& o = b.orders[j];
    o.owner = r.pubkey(at);
    o.price = r.u64(at + 32);
    o.amount = r.u64(at + 40);
    o.expiry = r.i64(at + 48);
    o.side = r.u8(at + 56);
    o.active = r.u8(at + 57) != 0;
    o.pad_58 = r.bytes<6>(at + 58);
  }
  return b;
}

bool is_order_expired(const Order& order, int64_t now) {
  return order.expiry > 0 && now >= order.expiry;
}

uint8_t count_orderbook_active_orders(const OrderbookAccount& book, int64_t now) {
  uint8_t count = 0;
  for (size_t j = 0; j < slots_in_use(book); ++j)
    if (is_live(book.orders[j], now)) ++count;
  return count;
}

std::optional<uint64_t> find_orderbook_best_bid(const OrderbookAccount& book, int64_t now) {
  std::optional<uint64_t> best;
  for (size_t j = 0; j < slots_in_use(book); ++j) {
    const Order& o = book.orders[j];
    // An empty best is tested first, so a live bid at price 0 is still found.
    if (o.side == 0 && is_live(o, now) && (!best || o.price > *best)) best = o.price;
  }
  return best;
}

std::optional<uint64_t> find_orderbook_best_ask(const OrderbookAccount& book, int64_t now) {
  std::optional<uint64_t> best;
  for (size_t j = 0; j < slots_in_use(book); ++j) {
    const Order& o = book.orders[j];
    if (o.side != 0 && is_live(o, now) && (!best || o.price < *best)) best = o.price;
  }
  return best;
}

}  // namespace vmr
