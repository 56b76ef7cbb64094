// The reads that fill the shared state: the program's accounts of one kind (the initial load and
// the polling thread share them) and the signing wallet's balances. Every listing is read while
// the reply arrives, through core's listing reader: each account is decoded into what the state
// keeps of it as soon as its element has been read, and neither the reply nor whole accounts are
// kept. The requests run without the state lock; the lock is taken only to read the wallet key
// and to store the results, once a listing has been read whole (a listing that fails stores
// nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/discovery.hpp"
#include "core/row_spool.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {

struct AppState;
struct UiState;
class StateLock;

// One pool of a listing as the pool map stores it.
struct ListedPool {
  Pubkey address;
  PoolViewFields fields;
};

// The row a listing makes of a pool account: its address and fields; nothing for bytes that are
// not a pool account.
std::optional<ListedPool> listed_pool(const ProgramAccountView& account);

// The pools of one listing, in the node's order, in flat memory until the listing has been read
// whole (a RowSpool keeps a block in memory and the rest in a temporary file).
using PoolRows = RowSpool<ListedPool>;

// getProgramAccounts of `program_id` with one dataSize filter of `size` (the pool account's size
// for the pools), read into pool rows; nothing when the request failed (no error is reported).
std::optional<PoolRows> fetch_pool_rows(const RpcClient& client, const Pubkey& program_id,
                                        uint64_t size = kPoolAccountSize);

// Stores every row into the map (pool_map_store), in order; returns the number of rows. A pool
// that finds no room is left out, the others still go in.
size_t store_pool_rows(const StateLock& held, PoolMap& map, const PoolRows& rows);

// getProgramAccounts with `filters`, each account that `decode` accepts decoded as it arrives, in
// the node's order, the first `max_rows` of them; nothing when the request failed.
template <class Decode>
auto fetch_decoded_accounts(const RpcClient& client, const Pubkey& program_id,
                            std::span<const AccountFilter> filters, Decode decode,
                            size_t max_rows = std::numeric_limits<size_t>::max()) {
  using Row = typename decltype(decode_listed(decode)(ProgramAccountView{}))::value_type;
  std::optional<std::vector<Row>> rows;
  auto listing = rpc_list_program_account_rows<Row>(client, program_id,
                                                    ProgramAccountsQuery{.filters = filters},
                                                    decode_listed(decode), max_rows);
  if (listing) rows = std::move(listing->rows);
  return rows;
}

// The same with one dataSize filter of `size`.
template <class Decode>
auto fetch_decoded_by_size(const RpcClient& client, const Pubkey& program_id, uint64_t size,
                           Decode decode, size_t max_rows = std::numeric_limits<size_t>::max()) {
  const std::array<AccountFilter, 1> filters{AccountFilter::data_size(size)};
  return fetch_decoded_accounts(client, program_id, std::span<const AccountFilter>(filters), decode,
                                max_rows);
}

// Refreshes the signing wallet's SOL balance and its first 32 non-zero token accounts of the SPL
// Token program, and logs what it loaded or what failed. Does nothing without a wallet. Takes the
// lock itself.
void load_wallet_balances(AppState& state, const RpcClient& client);

// The rows of the Pools list: every pool when the show-empty switch is on, else those with a
// non-zero balance. Takes the lock itself.
uint32_t count_visible_pools(const UiState& ui);

}  // namespace vmr::tui
