// The Wallet panel: the signing wallet and the wallet store in six sub-tabs.
#pragma once

#include <cstdint>
#include <string_view>

#include "tui/term/screen.hpp"

namespace vmr {
struct WalletStore;
}

namespace vmr::tui {

class StateLock;
struct AppState;
struct PanelViews;

// The sub-tab's name: "Balances", "Send", "Staking", "Activity", "Portfolio", "Bundle".
std::string_view wallet_tab_name(uint8_t tab);

// Draws under the state lock: the tab row, the copy and transfer feedback, the sub-tab and the
// status message; a window under 5 x 30 shows only the address, the SOL balance and the sub-tab.
// `store` is the unlocked wallet store, or null.
void draw_wallet_panel(const StateLock& held, const Window& win, const AppState& state,
                       PanelViews& views, const WalletStore* store);

}  // namespace vmr::tui
