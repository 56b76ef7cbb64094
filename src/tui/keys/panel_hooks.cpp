#include "tui/keys/panel_hooks.hpp"

#include "tui/trade/route_search.hpp"

namespace vmr::tui {

// The routes shown change: c, which executes the best of them, waits until they have been seen.
void search_trade_routes(const StateLock& held, UiState& ui) {
  find_routes(held, ui);
  confirm_asked(ui.trade.route_ask, ui_input_now_ms(ui));
}
bool best_route_beats_direct(const StateLock&, const UiState& ui) {
  const RouteQuote best = best_route(ui.trade.routes);
  return best.valid && best.final_out > ui.trade.routes.direct_out;
}

}  // namespace vmr::tui
