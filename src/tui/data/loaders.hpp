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
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/discovery.hpp"
#include "core/program_accounts_reply.hpp"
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

// The sink of fetch_pool_map: each pool of a listing stored into a map of its own as it arrives,
// under the lock of `state`; `first_pool` (when given) called after the first pool is stored.
class PoolMapSink final : public ProgramAccountSink {
 public:
  PoolMapSink(AppState& state, const std::function<void()>& first_pool)
      : state_(state), first_pool_(first_pool) {}
  void restart() override;
  void entry(const ProgramAccountView& view) override;
  PoolMap take() { return std::move(map_); }

 private:
  AppState& state_;
  const std::function<void()>& first_pool_;
  PoolMap map_;
  bool told_ = false;
};

// fetch_pool_rows into a map of its own: each pool is stored (pool_map_store) as soon as it has
// been read, so storing goes on while the reply arrives and no row is kept apart. `first_pool`,
// when given, is called once, after the first pool of the listing has been stored. Takes the lock
// of `state` for each store (the map is not the state's). Nothing when the request failed.
std::optional<PoolMap> fetch_pool_map(AppState& state, const RpcClient& client,
                                      const Pubkey& program_id,
                                      const std::function<void()>& first_pool = {});

// Puts the pools of `from` into `into`: the whole map when `into` has never held a pool, else
// each pool stored again in `from`'s order.
void store_pool_map(const StateLock& held, PoolMap& into, PoolMap&& from);

// A listing of the pools read against the map of `state`: the pools whose fields differ from the
// stored ones (or that are not stored) as rows, the others as their sequence numbers. A round of
// the polling thread then keeps and stores only what changed, not every pool.
struct PoolChanges {
  PoolRows changed;
  std::vector<uint32_t> same;
};

// The sink of fetch_pool_changes: each pool of a listing compared with the map of `state` (under
// its lock) as it arrives.
class PoolChangeSink final : public ProgramAccountSink {
 public:
  explicit PoolChangeSink(AppState& state) : state_(state) {}
  void restart() override;
  void entry(const ProgramAccountView& view) override;
  PoolChanges take() { return std::move(changes_); }

 private:
  AppState& state_;
  PoolChanges changes_;
};

// fetch_pool_rows against the map: each pool is compared with the stored one as it arrives
// (taking the lock for the comparison only); nothing when the request failed.
std::optional<PoolChanges> fetch_pool_changes(AppState& state, const RpcClient& client,
                                              const Pubkey& program_id,
                                              uint64_t size = kPoolAccountSize);

// Stores the changed rows (store_pool_rows) and marks the unchanged pools as written now, as
// storing their same fields again would; returns the number of pools of the listing.
size_t store_pool_changes(const StateLock& held, PoolMap& map, const PoolChanges& changes);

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
