// The focused panel's own commands (Pools, Detail, Wallet, DeFi with its migration view, AI,
// Trade, Chan): keys that reach the panel because no global key took them.
#pragma once

#include <cstddef>
#include <string_view>

#include "tui/panels/trade_panel.hpp"
#include "tui/panels/wallet_panel.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The focused panel's command for `key`; keys a panel does not know do nothing. Takes the
// AppState lock itself where a command reads or writes shared data.
void panel_command(UiState& ui, const KeyPress& key);

// The route view's c answered (tui/state/confirm_ask.hpp): the best route shown starts, if it still
// beats the direct quote. Takes the AppState lock itself.
void trade_route_confirmed(UiState& ui);

// Whether one of the Wallet panel's prompts is open (it then takes the keys).
bool wallet_prompt_open(const WalletPanel& wallet);

// The DeFi panel's sub-tabs.
enum class DefiTab : uint8_t { Farm = 0, Gov, Ml, Book, Cl, Lot, Vp, Mig };

}  // namespace vmr::tui
