#include "tui/panels/farms_ml_panels.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_farms_panel(const StateLock&, const Window&, const AppState&) {}
void draw_brain_panel(const StateLock&, const Window&, const AppState&) {}

}  // namespace vmr::tui
