/*
 * Fetches accounts of the program and turns their bytes into an order table or a decoded pool.
 * Both readers go through read_program_data, which settles the errors of the request, and then
 * hand the bytes to a parser that judges the data. An order table keeps the slots as raw bytes in
 * a fixed array, so a slot is decoded only when slot() asks for it, and holds_slot() tells real
 * bytes from zero fill. The two side helpers split sides by the same test, zero against everything
 * else.
 */
#include "protocol/orderbook/book_accounts.hpp"

#include <algorithm>
#include <span>

#include "core/accounts/orderbook_account.hpp"
#include "core/little_endian.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {
namespace {

// The data of the program's account at `key`, with the readers' errors.
Result<std::vector<uint8_t>> read_program_data(const RpcClient& client, const Pubkey& program_id,
                                               const Pubkey& key,
                                               std::optional<std::string_view> commitment) {
  auto info = rpc_get_program_account(client, key, program_id, commitment);
  if (!info) {
    const Error e = info.error();
    // A wrong owner and a network failure keep their own error because callers report them
    // differently; any other failure is folded into RpcError.
    if (e == Error::InvalidAccountData || is_network_error(e)) return fail(e);
    return fail(Error::RpcError);
  }
  // A missing account is a successful request with an empty optional, so it needs its own test
  // before the data is taken.
  if (!info->has_value()) return fail(Error::AccountNotFound);
  return std::move((*info)->data);
}

}  // namespace

bool OrderTableSnapshot::holds_slot(uint64_t index) const {
  // The range test runs first, so a huge index cannot wrap the product. With held = 104, slot 0
  // ends at byte 64 and is held, while slot 1 would end at 128 and is not.
  return index < kOrderbookSlots && kOrderSize * (index + 1) <= held;
}

OrderSlot OrderTableSnapshot::slot(size_t index) const {
  OrderSlot s;
  if (index >= kOrderbookSlots) return s;
  // The span covers the whole fixed array, not just the held bytes, so a slot cut short by the
  // account's end still reads in bounds. Offsets below count from the slot's start.
  ByteReader r(std::span<const uint8_t>(orders).subspan(kOrderSize * index, kOrderSize));
  s.owner = r.pubkey(0);
  s.price = r.u64(32);
  s.amount = r.u64(40);
  s.expiry = r.i64(48);
  s.side = r.u8(56);
  s.active = r.u8(57);
  return s;
}

Result<OrderTableSnapshot> order_table_from_data(std::span<const uint8_t> data) {
  // Must precede the subtraction below, which is unsigned and would wrap for data shorter than the
  // header.
  if (data.size() < kOrderbookMinSize) return fail(Error::InvalidArgument);
  ByteReader r(data);
  OrderTableSnapshot snapshot;
  snapshot.pool = r.pubkey(8);
  snapshot.order_count = r.u8(72);
  // A 4,736-byte account has 4,656 bytes after the header and is capped at 4,096; an 80-byte one
  // gives 0.
  snapshot.held = std::min(data.size() - kOrderbookOrdersOffset, kOrderTableBytes);
  std::copy_n(data.begin() + kOrderbookOrdersOffset, snapshot.held, snapshot.orders.begin());
  return snapshot;
}

Result<OrderTableSnapshot> read_orderbook_orders(const RpcClient& client, const Pubkey& program_id,
                                                 const Pubkey& book,
                                                 std::optional<std::string_view> commitment) {
  auto data = read_program_data(client, program_id, book, commitment);
  if (!data) return fail(data.error());
  return order_table_from_data(*data);
}

Result<PoolAccount> read_pool_account_confirmed(const RpcClient& client, const Pubkey& program_id,
                                                const Pubkey& pool,
                                                std::optional<std::string_view> commitment) {
  auto data = read_program_data(client, program_id, pool, commitment);
  if (!data) return fail(data.error());
  auto decoded = parse_pool_account(*data);
  // The decoder's own reason is dropped: data that is not a pool counts as a bad argument, not a
  // failed read.
  if (!decoded) return fail(Error::InvalidArgument);
  return *decoded;
}

OrderSideAccounts order_side_accounts(const PoolAccount& pool, uint8_t side) {
  if (side == 0) return {pool.vault1, pool.mint1};
  return {pool.vault0, pool.mint0};
}

std::string_view order_side_name(uint8_t side) { return side == 0 ? "BUY" : "SELL"; }

}  // namespace vmr
