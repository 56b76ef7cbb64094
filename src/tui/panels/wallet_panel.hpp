// The Wallet panel: the signing wallet and the wallet store in six sub-tabs.
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr {
struct WalletStore;
}

namespace vmr::tui {

class StateLock;
struct AppState;
struct PanelViews;

// `store` is the unlocked wallet store, or null.
void draw_wallet_panel(const StateLock& held, const Window& win, const AppState& state,
                       PanelViews& views, const WalletStore* store);

}  // namespace vmr::tui
