// The focused panel's own commands (Pools, Detail, Wallet, DeFi with its migration view, AI,
// Trade, Chan): keys that reach the panel because no global key took them.
#pragma once

#include <cstddef>
#include <string_view>

#include "tui/data/pool_map.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The focused panel's command for `key`; keys a panel does not know do nothing. Takes the
// AppState lock itself where a command reads or writes shared data.
void panel_command(UiState& ui, const KeyPress& key);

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

// Whether one of the Wallet panel's prompts is open (it then takes the keys).
bool wallet_prompt_open(const WalletPanel& wallet);

// The Wallet panel's sub-tabs.
inline constexpr uint8_t kWalletSubTabs = 6;
enum class WalletTab : uint8_t {
  Balances = 0,
  Send = 1,
  Staking = 2,
  Activity = 3,
  Portfolio = 4,
  Bundle = 5
};

// The DeFi panel's sub-tabs.
enum class DefiTab : uint8_t { Farm = 0, Gov, Ml, Book, Cl, Lot, Vp, Mig };

}  // namespace vmr::tui
