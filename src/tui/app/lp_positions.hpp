// The Wallet panel's LP-position list, brought up to date on every frame: one entry per pool whose
// LP token the signing wallet holds.
#pragma once

#include <array>
#include <cstdint>

#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// Once the state has been in contact with the chain, clears the Wallet panel's loading markers.
// Then refills the list from the pool map and the token balances: for each pool with LP tokens
// in circulation, each non-zero balance of its LP mint gives an "LP Liquidity" entry that can
// only be unstaked. At most 32 entries. Runs under the state lock.
void rebuild_lp_positions(const StateLock& held, const AppState& state, UiState& ui);

// What the list was last built from: it stays the same while the pool map's revision, the token
// balances and the contact with the chain do, so a frame need not walk every pool again.
struct LpPositionInputs {
  bool built = false;
  bool contacted = false;
  uint64_t pools_revision = 0;
  uint8_t token_count = 0;
  std::array<TokenBalance, kTokenBalances> tokens{};
};

// rebuild_lp_positions when the state's inputs differ from `seen`, which then takes them. Runs
// under the state lock.
void refresh_lp_positions(const StateLock& held, const AppState& state, UiState& ui,
                          LpPositionInputs& seen);

}  // namespace vmr::tui
