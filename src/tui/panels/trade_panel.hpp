// The Trade panel: the pair selector, and once a pair is chosen its title row, an hourly chart,
// the order form, the pool's order book (or its AMM mid price), the pool's figures or the route
// comparison, and a key-hint bar. It only reads: keys fill the form, the workers trade, the route
// search fills the comparison. Drawn under the state lock; allocates nothing.
#pragma once

#include "tui/data/pool_map.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// The whole panel into `win`: the pair selector while no pool is chosen or the chosen one left the
// map.
void draw_trade_panel(const StateLock& held, const Window& win, const AppState& state,
                      const TradeForm& form);

// The full-panel pair selector.
void select_pair(const StateLock& held, const Window& win, const AppState& state,
                 const TradeForm& form);

// The rows of the pools that match the form's search (non-empty pools whose pair label holds the
// search text, ASCII case ignored) from row `row`, at most `max_rows` of them from the list scroll
// on, with a " [cursor/count]" line when they do not all fit. Advances `row` by one per row
// written.
void draw_pair_list(const StateLock& held, const Window& win, int& row, const AppState& state,
                    const TradeForm& form, int max_rows);

// Three rows from `row`: the wallet's holdings of the pool's two tokens and its SOL.
void draw_pair_balances(const Window& win, int& row, const AppState& state, const PoolInfo& pool);

}  // namespace vmr::tui
