#include "tui/app/lp_positions.hpp"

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
  wallet.lp_count = 0;
  for (const auto& [address, info] : state.pool_map.entries) {
    if (info.pool.lp_supply == 0) continue;
    for (size_t i = 0; i < state.token_balance_count; ++i) {
      const TokenBalance& balance = state.token_balances[i];
      if (balance.amount == 0 || balance.mint != info.pool.lp_mint) continue;
      if (wallet.lp_count == kLpPositions) return;
      LpPosition& entry = wallet.lp_positions[wallet.lp_count++];
      entry = LpPosition{};
      entry.amount = balance.amount;
      entry.kind = kLpKindLiquidity;
      entry.pool.assign(to_base58(address));
      std::array<char, kPairLabelSize> pair;
      entry.pair.assign(pool_pair_label(info, pair));
      entry.actions = kLpActionUnstake;
    }
  }
}

}  // namespace vmr::tui
