#include "tui/ui/overlays.hpp"

namespace vmr::tui {

// Not drawn yet: the frame shows the panels without them.
void draw_menu_overlay(const Window&, const UiState&) {}
void draw_settings_overlay(const Window&, const UiState&) {}
void draw_help_overlay(const Window&, const UiState&) {}
void draw_unlock_popup(const Window&, const UiState&) {}
void draw_wallet_switcher(const Window&, const UiState&) {}

}  // namespace vmr::tui
