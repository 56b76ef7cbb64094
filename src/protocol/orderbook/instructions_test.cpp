// The four order-book instructions against their byte layouts: tag, fields, and every account
// with its signer and writable flags in order.
#include "protocol/orderbook/instructions.hpp"

#include <gtest/gtest.h>

#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// Every key has its own fill value, so two accounts swapped in a builder cannot pass unnoticed.
constexpr Pubkey kBook = test_key(0x31);
constexpr Pubkey kBookUserToken = test_key(0x32);
constexpr Pubkey kOwnerToken0 = test_key(0x33);
constexpr Pubkey kOwnerToken1 = test_key(0x34);
constexpr Pubkey kKeeper = test_key(0x35);

// Shared by the place and cancel cases, which must produce the same accounts with the same flags.
// An "s" without "w" also checks that the user is not made writable.
const std::vector<ExpectedAccount> kOrderAccounts = {
    {kBook, "w"},          {kPool, "-"}, {kVault1, "w"},
    {kBookUserToken, "w"}, {kUser, "s"}, {kTokenProgram, "-"},
};

// Each case gives a title, a builder call, the expected accounts in order and the expected data as
// hex.
TEST(OrderbookInstructions, MatchTheirLayouts) {
  const IxCase cases[] = {
      {"init: tag initbook alone; new book and payer sign",
       [](Instruction& ix) {
         // The expected data is the tag with its bytes reversed, since it is written
         // little-endian: 0x69 opens the constant and closes the hex.
         build_init_orderbook_ix(ix, kProgram, kBook, kPool, kPayer, kSystem);
       },
       {{kBook, "sw"}, {kPool, "w"}, {kPayer, "sw"}, {kSystem, "-"}},
       "6B6F6F6274696E69"},
      {"place buy: price, amount, side 0",
       [](Instruction& ix) {
         // The price 1,050,000 is 0x100590 and the amount 100,000,000 is 0x05F5E100, so their low
         // bytes 90 and 00 come first.
         build_place_order_ix(ix, kProgram, kBook, kPool, kVault1, kBookUserToken, kUser,
                              kTokenProgram, kOrderSideBuy, 1'050'000, 100'000'000);
       },
       kOrderAccounts,
       "64726F6563616C70"
       "9005100000000000"
       "00E1F50500000000"
       "00"},
      {"place sell: side 1, full-width numbers",
       [](Instruction& ix) {
         // Eight different price bytes expose any wrong byte order, and the largest amount shows
         // that nothing is truncated. The token-1 vault stays in place for a sell because the
         // builder does not compare side and vault.
         build_place_order_ix(ix, kProgram, kBook, kPool, kVault1, kBookUserToken, kUser,
                              kTokenProgram, kOrderSideSell, 0x0102030405060708, UINT64_MAX);
       },
       kOrderAccounts,
       "64726F6563616C70"
       "0807060504030201"
       "FFFFFFFFFFFFFFFF"
       "01"},
      {"cancel: the order index",
       [](Instruction& ix) {
         // Index 5 must fill eight bytes, although it would fit in one.
         build_cancel_order_ix(ix, kProgram, kBook, kPool, kVault1, kBookUserToken, kUser,
                               kTokenProgram, 5);
       },
       kOrderAccounts,
       "726F6C65636E6163"
       "0500000000000000"},
      {"fill: both vaults and the owner's two token accounts; the keeper signs",
       [](Instruction& ix) {
         // Index 63, or 0x3F, is the last slot of a 64-slot table. The four token accounts have
         // different keys, so this case also fixes the order within each pair.
         build_fill_order_ix(ix, kProgram, kBook, kPool, kVault0, kVault1, kOwnerToken0,
                             kOwnerToken1, kKeeper, kTokenProgram, 63);
       },
       {{kBook, "w"},
        {kPool, "w"},
        {kVault0, "w"},
        {kVault1, "w"},
        {kOwnerToken0, "w"},
        {kOwnerToken1, "w"},
        {kKeeper, "s"},
        {kTokenProgram, "-"}},
       "6564726F6C6C6966"
       "3F00000000000000"},
  };
  run_ix_cases(cases);
}

}  // namespace
}  // namespace vmr::testing
