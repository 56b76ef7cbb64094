#include "tui/panels/chan_panel.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_chan_panel(const StateLock&, const Window&, const AppState&) {}

}  // namespace vmr::tui
