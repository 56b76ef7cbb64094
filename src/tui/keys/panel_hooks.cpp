#include "tui/keys/panel_hooks.hpp"

#include "tui/trade/route_search.hpp"

namespace vmr::tui {

void search_trade_routes(const StateLock& held, UiState& ui) { find_routes(held, ui); }
bool best_route_beats_direct(const StateLock&, const UiState& ui) {
  const RouteQuote best = best_route(ui.trade.routes);
  return best.valid && best.final_out > ui.trade.routes.direct_out;
}

}  // namespace vmr::tui
