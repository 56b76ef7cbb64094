// The Wallet panel's LP-position list, rebuilt on every frame: one entry per pool whose LP token
// the signing wallet holds.
#pragma once

#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// Once the state has been in contact with the chain, clears the Wallet panel's loading markers.
// Then refills the list from the pool map and the token balances: for each pool with LP tokens
// in circulation, each non-zero balance of its LP mint gives an "LP Liquidity" entry that can
// only be unstaked. At most 32 entries. Runs under the state lock.
void rebuild_lp_positions(const StateLock& held, const AppState& state, UiState& ui);

}  // namespace vmr::tui
