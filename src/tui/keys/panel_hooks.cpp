#include "tui/keys/panel_hooks.hpp"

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

void unlock_prompt_key(UiState&, const KeyPress&) {}
void wallet_prompt_key(UiState&, const KeyPress&) {}

void search_trade_routes(const StateLock&, UiState&) {}
bool best_route_beats_direct(const StateLock&, const UiState&) { return false; }

void tui_trade_thread(UiState&) {}
void tui_route_trade_thread(UiState&) {}

}  // namespace vmr::tui
