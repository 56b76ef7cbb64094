#include "tui/panels/wallet_panel.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_wallet_panel(const StateLock&, const Window&, const AppState&, PanelViews&,
                       const WalletStore*) {}

}  // namespace vmr::tui
