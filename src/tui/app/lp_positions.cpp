/*
 * Builds the Wallet panel's LP entries by matching held token balances to pools by LP mint. The
 * refresh compares the state with a snapshot its caller keeps, and on a difference runs the full
 * rebuild and then renews the snapshot. Both take a StateLock as evidence that the caller holds
 * the lock while they read the state.
 */
#include "tui/app/lp_positions.hpp"

#include <algorithm>

#include "core/base58.hpp"
#include "tui/ui/helpers.hpp"

namespace vmr::tui {
namespace {

constexpr uint8_t kLpKindLiquidity = 0;
constexpr uint8_t kLpActionUnstake = 2;

}  // namespace

void rebuild_lp_positions(const StateLock&, const AppState& state, UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  if (state.last_contact > 0) {
    wallet.balances_loading = false;
    wallet.staking_loading = false;
  }
  // Old entries stay in the array, so readers must stop at `lp_count`.
  wallet.lp_count = 0;
  for (const PoolInfo& info : state.pool_map.entries) {
    if (info.pool.lp_supply == 0) continue;
    for (size_t i = 0; i < state.token_balance_count; ++i) {
      const TokenBalance& balance = state.token_balances[i];
      if (balance.amount == 0 || balance.mint != info.pool.lp_mint) continue;
      // A full list ends both loops; later pools are dropped.
      if (wallet.lp_count == kLpPositions) return;
      LpPosition& entry = wallet.lp_positions[wallet.lp_count++];
      entry = LpPosition{};
      entry.amount = balance.amount;
      entry.kind = kLpKindLiquidity;
      entry.pool.assign(to_base58(info.address));
      std::array<char, kPairLabelSize> pair;
      entry.pair.assign(pool_pair_label(info, pair));
      entry.actions = kLpActionUnstake;
    }
  }
}

void refresh_lp_positions(const StateLock& held, const AppState& state, UiState& ui,
                          LpPositionInputs& seen) {
  const auto same_token = [](const TokenBalance& a, const TokenBalance& b) {
    return a.amount == b.amount && a.mint == b.mint;
  };
  const size_t n = state.token_balance_count;
  // The count is compared before the tokens, so `std::equal` runs over equally long ranges. Order
  // matters: the same balances in other slots cause a rebuild.
  const bool same = seen.built && seen.contacted == (state.last_contact > 0) &&
                    seen.pools_revision == state.pool_map.revision && seen.token_count == n &&
                    std::equal(seen.tokens.begin(), seen.tokens.begin() + n,
                               state.token_balances.begin(), same_token);
  if (same) return;
  rebuild_lp_positions(held, state, ui);
  seen.built = true;
  seen.contacted = state.last_contact > 0;
  seen.pools_revision = state.pool_map.revision;
  seen.token_count = static_cast<uint8_t>(n);
  std::copy_n(state.token_balances.begin(), n, seen.tokens.begin());
}

}  // namespace vmr::tui
