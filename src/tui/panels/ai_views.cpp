#include "tui/panels/ai_views.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_ai_panel(const StateLock&, const Window&, const AppState&, uint8_t) {}

}  // namespace vmr::tui
