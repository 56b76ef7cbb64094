#include "tui/keys/panel_hooks.hpp"

#include "tui/trade/route_search.hpp"

namespace vmr::tui {

void ai_panel_key(UiState&, const KeyPress&) {}
bool ai_input_open(const UiState& ui) {
  if (ui.app == nullptr) return false;
  StateLock held(*ui.app);
  return ui.app->feed.social_composer.open;
}
void chan_panel_key(const KeyPress&, AppState&) {}
bool chan_composer_open(const UiState& ui) {
  if (ui.app == nullptr) return false;
  StateLock held(*ui.app);
  return ui.app->feed.chan_input.open;
}

void search_trade_routes(const StateLock& held, UiState& ui) { find_routes(held, ui); }
bool best_route_beats_direct(const StateLock&, const UiState& ui) {
  const RouteQuote best = best_route(ui.trade.routes);
  return best.valid && best.final_out > ui.trade.routes.direct_out;
}

}  // namespace vmr::tui
