#include "tui/panels/defi_panel.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_defi_panel(const StateLock&, const Window&, const AppState&, uint8_t, UiState&) {}

}  // namespace vmr::tui
