/*
 * Checks the order-book decoding and the queries over it against accounts built byte by byte with
 * the fixtures. Most tests follow one path: build the bytes, parse them, assert that parsing
 * succeeded, then query the decoded book at one fixed second. The last test skips the parser and
 * takes its time from a clock seam instead, to tie the expiry rule to how milliseconds become
 * seconds.
 */
#include "core/accounts/orderbook_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/seams.hpp"
#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::orderbook_account;
using testing::OrderFields;

// The unix second every expiry below is judged at.
constexpr int64_t kNow = 1'750'000'000;

class OrderbookTest : public ::testing::Test {};

// With the defaults an order is active and has no expiry, so a case spells out only what it is
// about.
OrderFields order(uint64_t price, uint8_t side, int64_t expiry = 0, uint8_t active = 1) {
  OrderFields o;
  o.price = price;
  o.side = side;
  o.expiry = expiry;
  o.active = active;
  return o;
}

TEST_F(OrderbookTest, SizeAndMagicChecks) {
  EXPECT_TRUE(decodes_as(parse_orderbook_account(orderbook_account(0, {}, 79).bytes()),
                         Error::InvalidDataSize));
  // Eighty bytes pass the size check, so the wrong last letter of the magic is what gets refused
  // here.
  EXPECT_TRUE(
      decodes_as(parse_orderbook_account(orderbook_account(0, {}, 80).magic("ORDERBOX").bytes()),
                 Error::InvalidDiscriminator));
  auto r = parse_orderbook_account(orderbook_account(0, {}, 80).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pool, fixture_key(1));
  EXPECT_EQ(r->authority, fixture_key(2));
}

TEST_F(OrderbookTest, DeclaredOrdersBeyondTheDataAreEmpty) {
  // 80 bytes, five declared orders: nothing to copy.
  auto r = parse_orderbook_account(orderbook_account(5, {}, 80).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->order_count, 5);
  // The walk does cover five slots; they are left out because a default slot is not active.
  EXPECT_EQ(count_orderbook_active_orders(*r, kNow), 0);
  EXPECT_FALSE(find_orderbook_best_bid(*r, kNow).has_value());
  EXPECT_FALSE(find_orderbook_best_ask(*r, kNow).has_value());

  // Slot 1 is cut one byte short: slot 0 decodes, slot 1 stays empty.
  auto cut = orderbook_account(2, {order(5, 0), order(6, 0)}, 80 + 64 + 63);
  auto c = parse_orderbook_account(cut.bytes());
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->orders[0].active);
  EXPECT_EQ(c->orders[0].price, 5u);
  EXPECT_FALSE(c->orders[1].active);
  EXPECT_EQ(c->orders[1].price, 0u);
}

TEST_F(OrderbookTest, OrderFieldsAndCountClamp) {
  std::vector<OrderFields> orders(64, order(1, 0));
  orders[0] = order(std::numeric_limits<uint64_t>::max(), 1, -1);
  orders[0].amount = 123;
  orders[0].owner = fixture_key(0x44);
  orders[63] = order(7, 0);
  auto b = orderbook_account(200, orders);
  // Slot 0 starts at 80, so its padding is bytes 138 to 143, the last six before slot 1 at 144.
  b.fill(80 + 58, 6, 0xA1);
  auto r = parse_orderbook_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->order_count, 200);  // raw byte kept
  const Order& o = r->orders[0];
  EXPECT_EQ(o.owner, fixture_key(0x44));
  EXPECT_EQ(o.price, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(o.amount, 123u);
  EXPECT_EQ(o.expiry, -1);
  EXPECT_EQ(o.side, 1);
  EXPECT_TRUE(o.active);
  EXPECT_EQ(o.pad_58[5], 0xA1);
  EXPECT_EQ(r->orders[63].price, 7u);
  // Slot 0 has expiry -1, which means no expiry, so it is among the 64 live orders.
  EXPECT_EQ(count_orderbook_active_orders(*r, kNow), 64);  // count 200 reads 64 slots only
  // Slots 1 to 62 bid 1 and slot 63 bids 7, so this also shows that the walk reaches the last
  // slot.
  EXPECT_EQ(find_orderbook_best_bid(*r, kNow), 7u);
  EXPECT_EQ(find_orderbook_best_ask(*r, kNow), std::numeric_limits<uint64_t>::max());
}

TEST_F(OrderbookTest, ExpiryLiveCountAndBestPrices) {
  struct Case {
    const char* name;
    uint8_t count;
    std::vector<OrderFields> orders;
    uint8_t live;
    // An empty optional expects no price at all, which differs from an expected price of 0.
    std::optional<uint64_t> bid, ask;
  };
  const Case cases[] = {
      {"two bids at one price", 2, {order(10, 0), order(10, 0)}, 2, 10, {}},
      {"only expired bids", 2, {order(10, 0, kNow), order(11, 0, kNow - 1)}, 0, {}, {}},
      {"expiry one second ahead is live", 1, {order(10, 0, kNow + 1)}, 1, 10, {}},
      {"no expiry: zero and negative", 2, {order(3, 0, 0), order(4, 0, -50)}, 2, 4, {}},
      {"side 2 is a sell", 2, {order(9, 2), order(8, 1)}, 2, {}, 8},
      {"a price of 0 is a valid ask", 2, {order(0, 1), order(5, 1)}, 2, {}, 0},
      {"inactive orders ignored", 2, {order(50, 0, 0, 0), order(40, 1, 0, 0)}, 0, {}, {}},
      {"orders past order_count ignored", 1, {order(1, 0), order(99, 0), order(1, 1)}, 1, 1, {}},
      {"mixed book", 4, {order(10, 0), order(12, 0), order(15, 1), order(14, 1)}, 4, 12, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_orderbook_account(orderbook_account(c.count, c.orders).bytes());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(count_orderbook_active_orders(*r, kNow), c.live);
    EXPECT_EQ(find_orderbook_best_bid(*r, kNow), c.bid);
    EXPECT_EQ(find_orderbook_best_ask(*r, kNow), c.ask);
  }
}

TEST_F(OrderbookTest, IsOrderExpiredUsesTheWholeCurrentSecond) {
  // 999 ms into second kNow, as a command's clock gives it.
  const Seams seams{.clock = [] { return kNow * 1000 + 999; }};
  // The 999 ms must be dropped, not rounded up: at kNow + 1 the second order below would already
  // be expired.
  const int64_t now = seams.now_unix_seconds();
  Order o;
  o.expiry = kNow;
  EXPECT_TRUE(is_order_expired(o, now));
  o.expiry = kNow + 1;
  EXPECT_FALSE(is_order_expired(o, now));
  o.expiry = 0;
  EXPECT_FALSE(is_order_expired(o, now));
  // The smallest value is before any time, so the test for expiry > 0 is what keeps this order
  // unexpired.
  o.expiry = std::numeric_limits<int64_t>::min();
  EXPECT_FALSE(is_order_expired(o, now));
}

}  // namespace
}  // namespace vmr
