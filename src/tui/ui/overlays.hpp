// The overlays drawn over the panels at the end of a frame: the dashboard menu or its settings
// window, the help window, the wallet-store unlock popup and the wallet switcher. They only draw.
#pragma once

#include "tui/term/screen.hpp"

namespace vmr::tui {

struct UiState;

void draw_menu_overlay(const Window& screen, const UiState& ui);
void draw_settings_overlay(const Window& screen, const UiState& ui);
void draw_help_overlay(const Window& screen, const UiState& ui);
void draw_unlock_popup(const Window& screen, const UiState& ui);
void draw_wallet_switcher(const Window& screen, const UiState& ui);

}  // namespace vmr::tui
