// A local node prepared for the order-book commands and tools: the trading fixture's signer and
// standard pool, order books of that pool stored under the program, and the accounts an order
// instruction must name as the node records them.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/node_log.hpp"

namespace vmr::testing {

// Keys and message flags print readably when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const LoggedAccount& a) {
  return os << a.pubkey << " " << a.flags;
}

// Instruction tags as the node records the data (lower-case hex, little-endian).
inline constexpr std::string_view kInitBookTagHex = "6b6f6f6274696e69";
inline constexpr std::string_view kPlaceTagHex = "64726f6563616c70";
inline constexpr std::string_view kCancelTagHex = "726f6c65636e6163";
inline constexpr std::string_view kFillTagHex = "6564726f6c6c6966";

class OrderbookFixture : public PoolTradeFixture {
 protected:
  const Pubkey book = fixture_key(0xB0);

  // A book of `pool_key` (the standard pool when left out), stored under the program.
  void preload_book(const Pubkey& at, uint8_t count, const std::vector<OrderFields>& orders,
                    std::optional<Pubkey> pool_key = std::nullopt, size_t size = 4736) {
    AccountBuilder b = orderbook_account(count, orders, size);
    b.key(8, pool_key.value_or(pool));
    preload(at, default_program_id(), b.bytes());
  }

  // The instructions of every landed send, the protocol's alone unless `all`.
  std::vector<LoggedInstruction> landed(bool all = false) {
    return landed_instructions(node_.log(), !all);
  }

  // Place and cancel: the book, the pool, the side's vault, the signer's account of the side's
  // mint, the signer (the fee payer, so writable in the message) and the token program.
  std::vector<LoggedAccount> order_accounts(const Pubkey& vault, const Pubkey& mint) const {
    return {{b58(book), "w"},      {b58(pool), "-"},  {b58(vault), "w"},
            {b58(ata(mint)), "w"}, {b58(user), "sw"}, {token_program, "-"}};
  }
  // Fill: the book, the pool, both vaults, the owner's two token accounts, the keeper (the fee
  // payer) and the token program.
  std::vector<LoggedAccount> fill_accounts(const Pubkey& owner) const {
    const auto owner_ata = [&](const Pubkey& mint) {
      return b58(derive_ata(owner, mint, kTokenProgramId).value_or(Pubkey{}));
    };
    return {{b58(book), "w"},   {b58(pool), "w"},        {b58(vault0), "w"},
            {b58(vault1), "w"}, {owner_ata(mint0), "w"}, {owner_ata(mint1), "w"},
            {b58(user), "sw"},  {token_program, "-"}};
  }
  // The System program's CreateAccount of a new book funded by the signer, then the book's init.
  void expect_init_instructions(const std::vector<LoggedInstruction>& ixs,
                                const std::string& fresh) const {
    ASSERT_EQ(ixs.size(), 2u);
    EXPECT_EQ(ixs[0].program, b58(kSystemProgramId));
    EXPECT_EQ(ixs[0].accounts, (std::vector<LoggedAccount>{{b58(user), "sw"}, {fresh, "sw"}}));
    EXPECT_EQ(ixs[0].data, "00000000" + le_hex(33'853'440) + le_hex(4736) +
                               hex_encode(default_program_id().bytes));
    EXPECT_EQ(ixs[1].program, program);
    EXPECT_EQ(
        ixs[1].accounts,
        (std::vector<LoggedAccount>{
            {fresh, "sw"}, {b58(pool), "w"}, {b58(user), "sw"}, {b58(kSystemProgramId), "-"}}));
    EXPECT_EQ(ixs[1].data, kInitBookTagHex);
  }
};

}  // namespace vmr::testing
