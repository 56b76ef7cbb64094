// The order table read from account bytes, and the vault and mint each side moves tokens through.
#include "protocol/orderbook/book_accounts.hpp"

#include <gtest/gtest.h>

#include "support/account_fixtures.hpp"

namespace vmr::testing {
namespace {

// An account that ends in the middle of slot 1 shows both the field offsets and the zero fill. Its
// size is the 80-byte header, one whole slot of 64 bytes and 40 bytes of the next.
TEST(OrderTable, SlotsComeFromTheAccountBytes) {
  AccountBuilder b = orderbook_account(70,
                                       {{fixture_key(0x21), 1'050'000, 777, -5, 1, 1},
                                        {fixture_key(0x22), 9, 8, 1'700'000'000, 0, 2}},
                                       80 + 64 + 40);
  // Writes a recognisable pool key at offset 8, where the table is expected to read it.
  b.key(8, fixture_key(0x44));
  auto table = order_table_from_data(b.bytes());
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->pool, fixture_key(0x44));
  // The count is above the 64 slots a table can have, which proves that it is neither clamped nor
  // refused.
  EXPECT_EQ(table->order_count, 70);  // as stored
  EXPECT_EQ(table->held, 104u);
  EXPECT_TRUE(table->holds_slot(0));
  EXPECT_FALSE(table->holds_slot(1));  // only 40 of its 64 bytes
  // The first index past the table fails on the slot limit, whatever the account holds.
  EXPECT_FALSE(table->holds_slot(64));
  const OrderSlot first = table->slot(0);
  EXPECT_EQ(first.owner, fixture_key(0x21));
  EXPECT_EQ(first.price, 1'050'000u);
  EXPECT_EQ(first.amount, 777u);
  // A negative expiry checks that the field is read as signed.
  EXPECT_EQ(first.expiry, -5);
  EXPECT_EQ(first.side, 1);
  EXPECT_EQ(first.active, 1);
  // The part of slot 1 that is held is read, the rest is zero.
  const OrderSlot second = table->slot(1);
  EXPECT_EQ(second.owner, fixture_key(0x22));
  // The 40 held bytes cover the owner (0 to 31) and the price (32 to 39), so the price is the last
  // field that survives.
  EXPECT_EQ(second.price, 9u);
  // The amount starts at byte 40 of the slot, just past the held data, so the 8 stored by the
  // fixture is cut off.
  EXPECT_EQ(second.amount, 0u);
  EXPECT_EQ(second.active, 0);
}

// Checks the edges of the size rule: 79 bytes are refused, 80 give a table without slots, and a
// full account is capped at 64 slots.
TEST(OrderTable, LongDataKeepsSixtyFourSlotsAndShortDataIsRefused) {
  auto full = order_table_from_data(orderbook_account(64, {}, 4736).bytes());
  ASSERT_TRUE(full.has_value());
  // The account has 4,736 - 80 = 4,656 bytes after the header, more than the table keeps.
  EXPECT_EQ(full->held, 4096u);
  EXPECT_TRUE(full->holds_slot(63));
  auto header_only = order_table_from_data(orderbook_account(3, {}, 80).bytes());
  ASSERT_TRUE(header_only.has_value());
  EXPECT_EQ(header_only->held, 0u);
  EXPECT_FALSE(header_only->holds_slot(0));
  auto short_data = order_table_from_data(orderbook_account(0, {}, 79).bytes());
  ASSERT_FALSE(short_data.has_value());
  EXPECT_EQ(short_data.error(), Error::InvalidArgument);
}

// Side 7 is included because any non-zero byte must behave as a sell, not only the value 1.
TEST(OrderSide, BuyUsesTokenOneAndEveryOtherSideTokenZero) {
  PoolAccount pool = decoded_pool(pool_account());
  struct Case {
    uint8_t side;
    Pubkey vault, mint;
    std::string_view name;
  };
  const Case cases[] = {
      {0, pool.vault1, pool.mint1, "BUY"},
      {1, pool.vault0, pool.mint0, "SELL"},
      {7, pool.vault0, pool.mint0, "SELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    const OrderSideAccounts accounts = order_side_accounts(pool, c.side);
    EXPECT_EQ(accounts.vault, c.vault);
    EXPECT_EQ(accounts.mint, c.mint);
    EXPECT_EQ(order_side_name(c.side), c.name);
  }
  // The fixture's keys, so that a swap of the two tokens shows.
  EXPECT_EQ(order_side_accounts(pool, 0).vault, fixture_key(5));
  EXPECT_EQ(order_side_accounts(pool, 1).mint, fixture_key(2));
}

}  // namespace
}  // namespace vmr::testing
