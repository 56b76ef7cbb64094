// The Trade panel: the pair selector, and once a pair is chosen its title row, an hourly chart,
// the order form, the pool's order book (or its AMM mid price), the pool's figures or the route
// comparison, and a key-hint bar. It only reads: keys fill the form, the workers trade, the route
// search fills the comparison. Drawn under the state lock; allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// Whether `search` occurs in the pool's pair label, ASCII letters compared without regard to
// case; an empty search matches every pool.
bool pair_matches_search(const PoolInfo& pool, std::string_view search);

// The Trade panel's pair list: the pools, in TVL order, with a non-zero balance whose pair label
// matches the form's search text.
bool trade_list_includes(const PoolInfo& pool, const TradeForm& form);

// The pools of that list numbered from `first` on (the first is 0), handed to `visit(number, pool)`
// until it returns false; returns how many the list holds. Without a search the list is the
// non-empty pools, the first places of the TVL order, and only the visited ones are looked at;
// with one, every pool is. Under the state lock.
template <class Visit>
size_t visit_trade_list(const StateLock& held, const AppState& state, const TradeForm& form,
                        size_t first, Visit&& visit) {
  if (form.search.view().empty()) {
    const PoolsByTvl pools = listed_pools(held, state.pool_map, false);
    size_t number = first;
    for (const PoolInfo& pool : pools.from(first)) {
      if (!visit(number++, pool)) break;
    }
    return pools.size();
  }
  size_t matches = 0;
  bool visiting = true;
  for (const PoolInfo& pool : pools_by_tvl(held, state.pool_map)) {
    if (!trade_list_includes(pool, form)) continue;
    const size_t number = matches++;
    if (visiting && number >= first) visiting = visit(number, pool);
  }
  return matches;
}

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
