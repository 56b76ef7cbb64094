#include "tui/panels/trade_panel.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_trade_panel(const StateLock&, const Window&, const AppState&, const TradeForm&) {}

}  // namespace vmr::tui
