// The accounts the order-book commands and tools read: the order table of a book (its pool, its
// count byte and the raw bytes of its 64 order slots), the book's pool, and the pool vault and
// mint that an order's side moves tokens through. Also how the commands refuse a book word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/accounts/orderbook_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/args.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"

namespace vmr {

// The book word of the subcommands that name one.
inline constexpr std::string_view kBookAddressRequiredLine = "Error: Orderbook address required\n";
inline constexpr WordRefusal kBookAddressRefusal{"Error: Invalid orderbook address\n",
                                                 Error::InvalidAddress};

// Size of an order-book account as this client creates it, and the rent-exempt lamports it is
// funded with at the standard rent rate (no rent request is made).
inline constexpr uint64_t kOrderbookAccountSize = kOrderbookListDataSize;
inline constexpr uint64_t kOrderbookRentLamports = 33'853'440;
inline constexpr size_t kOrderTableBytes = kOrderbookSlots * kOrderSize;

// One order slot as the slots' raw bytes hold it.
struct OrderSlot {
  Pubkey owner;
  uint64_t price = 0;  // 1,000,000 = 1.0
  uint64_t amount = 0;
  int64_t expiry = 0;  // unix seconds; 0 or negative: never
  uint8_t side = 0;    // 0 buy (bid); any other value sell (ask)
  uint8_t active = 0;  // raw byte: the view counts only 1 as live, the decoder any non-zero
};

// What a book holds, read without the magic test.
struct OrderTableSnapshot {
  Pubkey pool;              // data 8..39
  uint8_t order_count = 0;  // data 72, as stored (may exceed 64)
  // Data from offset 80, as much as the account holds up to 4,096 bytes, the rest zero.
  std::array<uint8_t, kOrderTableBytes> orders{};
  size_t held = 0;  // how many of those bytes the account holds

  // Whether slot `index` lies wholly inside the account's data.
  bool holds_slot(uint64_t index) const;
  // Slot `index` (< 64) decoded; zeros past the data.
  OrderSlot slot(size_t index) const;
};

// The order table of a book's account data. InvalidArgument for data shorter than 80 bytes.
Result<OrderTableSnapshot> order_table_from_data(std::span<const uint8_t> data);

// Reads the book at `book` as an account of `program_id`, with `commitment` ("confirmed" for the
// commands; none for the tools). Errors: the read's own error when it could not reach the node,
// RpcError for any other failed request, InvalidAccountData for an account of another owner,
// AccountNotFound, InvalidArgument for data shorter than 80 bytes. Prints nothing.
Result<OrderTableSnapshot> read_orderbook_orders(
    const RpcClient& client, const Pubkey& program_id, const Pubkey& book,
    std::optional<std::string_view> commitment = "confirmed");

// Reads and decodes the two-token pool at `pool` as an account of `program_id`. Errors as
// read_orderbook_orders, with InvalidArgument for data that is not a pool. Prints nothing.
Result<PoolAccount> read_pool_account_confirmed(
    const RpcClient& client, const Pubkey& program_id, const Pubkey& pool,
    std::optional<std::string_view> commitment = "confirmed");

// The pool vault and mint an order of `side` moves tokens through: a buy (side 0) pays in token 1,
// so the token-1 vault and mint; any other side sells token 0, so the token-0 vault and mint.
struct OrderSideAccounts {
  Pubkey vault;
  Pubkey mint;
};
OrderSideAccounts order_side_accounts(const PoolAccount& pool, uint8_t side);

// "BUY" for side 0, "SELL" otherwise.
std::string_view order_side_name(uint8_t side);

}  // namespace vmr
