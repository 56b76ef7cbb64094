/*
 * Reads pool accounts and wallet balances over RPC and puts them into the shared application
 * state. A pool listing becomes plain rows, a separate map, or a set of differences from the map
 * already held. Each form has a fetch step that runs without the caller's lock and a store step
 * that demands a held StateLock. The two sinks lock the state briefly for each decoded pool, and
 * their result is taken only after the stream has succeeded. Wallet balances are fetched and
 * stored in one call, which compares wallet_generation before each write.
 */
#include "tui/data/loaders.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/mint_label.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

std::optional<ListedPool> listed_pool(const ProgramAccountView& account) {
  auto fields = parse_pool_view_fields(account.data);
  if (!fields) return std::nullopt;
  return ListedPool{account.pubkey, *fields};
}

std::optional<PoolRows> fetch_pool_rows(const RpcClient& client, const Pubkey& program_id,
                                        uint64_t size) {
  // The query holds only a span over this array, so the array has to stay in scope until the
  // request returns.
  const std::array<AccountFilter, 1> filters{AccountFilter::data_size(size)};
  auto listing = rpc_spool_program_account_rows<ListedPool>(
      client, program_id, ProgramAccountsQuery{.filters = std::span<const AccountFilter>(filters)},
      listed_pool);
  if (!listing) return std::nullopt;
  return std::move(listing->rows);
}

// The result counts the rows of the listing, not the successful stores: three rows of which one
// finds no room still give 3.
size_t store_pool_rows(const StateLock& held, PoolMap& map, const PoolRows& rows) {
  // Rows the temporary file could not give back are left out, as a pool with no room is.
  (void)rows.for_each(
      [&](const ListedPool& row) { (void)pool_map_store(held, map, row.address, row.fields); });
  return rows.size();
}

// Both lists are emptied together, so a listing that begins again does not leave a pool in them
// twice.
void PoolChangeSink::restart() {
  changes_.changed.clear();
  changes_.same.clear();
}

void PoolChangeSink::entry(const ProgramAccountView& view) {
  auto row = listed_pool(view);
  if (!row) return;
  {
    StateLock held(state_);
    const PoolEntries& entries = state_.pool_map.entries;
    const uint32_t seq = entries.seq_of(row->address);
    // The kNone test has to come first, because at() may only be asked for a sequence number the
    // map handed out. With pools 0 and 1 stored, a listing that alters pool 0, repeats pool 1 and
    // adds another gives same = {1} and two changed rows.
    if (seq != PoolEntries::kNone && entries.at(seq).pool == row->fields) {
      changes_.same.push_back(seq);
      return;
    }
  }
  // Appended after the lock is released: the rows belong to this sink alone, and the spool may
  // have to write to its temporary file.
  changes_.changed.push_back(*row);
}

// told_ keeps its value, so a listing that begins again does not call first_pool_ a second time.
void PoolMapSink::restart() { map_ = PoolMap{}; }

void PoolMapSink::entry(const ProgramAccountView& view) {
  auto fields = parse_pool_view_fields(view.data);
  if (!fields) return;
  {
    StateLock held(state_);
    // A pool that finds no room is left out, as store_pool_rows leaves it.
    (void)pool_map_store(held, map_, view.pubkey, *fields);
  }
  // The lock's scope has ended by now, so the callback is free to take the state lock itself.
  if (!told_ && first_pool_) {
    told_ = true;
    first_pool_();
  }
}

std::optional<PoolMap> fetch_pool_map(AppState& state, const RpcClient& client,
                                      const Pubkey& program_id,
                                      const std::function<void()>& first_pool) {
  const std::array<AccountFilter, 1> filters{AccountFilter::data_size(kPoolAccountSize)};
  PoolMapSink sink(state, first_pool);
  if (!rpc_stream_program_accounts(
          client, program_id,
          ProgramAccountsQuery{.filters = std::span<const AccountFilter>(filters)}, sink)) {
    return std::nullopt;
  }
  return sink.take();
}

void store_pool_map(const StateLock& held, PoolMap& into, PoolMap&& from) {
  // With nothing stored so far there is nothing to merge, and the whole map moves over without
  // storing pool by pool.
  if (into.pools_added == 0) {
    into = std::move(from);
    return;
  }
  // Nothing is removed here: a pool of `into` that `from` lacks stays.
  for (const PoolInfo& info : from.entries) {
    (void)pool_map_store(held, into, info.address, info.pool);
  }
}

std::optional<PoolChanges> fetch_pool_changes(AppState& state, const RpcClient& client,
                                              const Pubkey& program_id, uint64_t size) {
  const std::array<AccountFilter, 1> filters{AccountFilter::data_size(size)};
  PoolChangeSink sink(state);
  if (!rpc_stream_program_accounts(
          client, program_id,
          ProgramAccountsQuery{.filters = std::span<const AccountFilter>(filters)}, sink)) {
    return std::nullopt;
  }
  return sink.take();
}

// `map` must be the map the listing was compared with, since `same` holds that map's sequence
// numbers. Two changed rows and one unchanged pool return 3.
size_t store_pool_changes(const StateLock& held, PoolMap& map, const PoolChanges& changes) {
  store_pool_rows(held, map, changes.changed);
  const int64_t now = held.seams().now_unix_seconds();
  for (const uint32_t seq : changes.same) {
    // A pool removed since the listing was read stays removed.
    PoolInfo& info = map.entries.at(seq);
    // Looking the address up again shows whether this sequence number is still the pool's current
    // one.
    if (map.entries.seq_of(info.address) == seq) info.updated_at = now;
  }
  return changes.changed.size() + changes.same.size();
}

void load_wallet_balances(AppState& state, const RpcClient& client) {
  Pubkey key;
  uint32_t generation = 0;
  {
    StateLock held(state);
    if (!state.has_wallet) return;
    key = state.wallet_key;
    // Copied under the same lock as the key, so the two belong to the same wallet.
    generation = state.wallet_generation;
  }
  // A wallet switched to while the requests ran gets its own reads: these are dropped.
  const auto same_wallet = [&](const StateLock&) { return state.wallet_generation == generation; };

  if (auto lamports = rpc_get_balance_default(client, key)) {
    {
      StateLock held(state);
      // Leaving here also skips the token request, which would be made for the old key.
      if (!same_wallet(held)) return;
      state.sol_balance = *lamports;
      state.sol_read = BalanceRead::Read;
    }
    tui_log(state, kLogInfo, "Loaded SOL balance");
  } else {
    {
      StateLock held(state);
      if (!same_wallet(held)) return;
      // Only the status changes; the last balance read stays, and the token accounts are still
      // requested.
      state.sol_read = BalanceRead::Failed;
    }
    tui_log(state, kLogWarning, "Failed to fetch SOL balance");
  }

  auto accounts = rpc_get_token_accounts_by_owner(
      client, key, {TokenAccountFilter::kProgramId, kTokenProgramId});
  if (!accounts) {
    {
      StateLock held(state);
      if (same_wallet(held)) state.tokens_read = BalanceRead::Failed;
    }
    tui_log(state, kLogWarning, "Failed to fetch token accounts");
    return;
  }

  size_t stored = 0;
  {
    StateLock held(state);
    if (!same_wallet(held)) return;
    state.tokens_read = BalanceRead::Read;
    for (const TokenAccountEntry& entry : *accounts) {
      if (stored == kTokenBalances) break;
      // Empty accounts take no slot: of 45 accounts with 5 empty, the first 32 of the other 40 are
      // kept.
      if (entry.amount == 0) continue;
      const MintLabel label = mint_label(entry.mint);
      TokenBalance& balance = state.token_balances[stored++];
      balance.amount = entry.amount;
      balance.mint = entry.mint;
      // The node's decimals are used for a mint the label does not know, so an unknown mint of 5
      // decimals is stored with 5.
      balance.decimals = label.known ? label.decimals : entry.decimals;
      balance.symbol = label.symbol;
      balance.symbol_len = label.symbol_len;
    }
    // Slots past the count keep their old contents, so readers must stop at the count. A wallet
    // with no non-zero account sets it to 0.
    state.token_balance_count = static_cast<uint8_t>(stored);
  }
  if (stored > 0) {
    tui_log(state, kLogInfo, "Loaded " + std::to_string(stored) + " token balances");
  }
}

// Counts by building the filtered list under the lock; ui.app must not be null.
uint32_t count_visible_pools(const UiState& ui) {
  StateLock held(*ui.app);
  return static_cast<uint32_t>(listed_pools(held, ui.app->pool_map, ui.show_empty_pools).size());
}

}  // namespace vmr::tui
