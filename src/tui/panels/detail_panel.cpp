#include "tui/panels/detail_panel.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_pool_detail_panel(const StateLock&, const Window&, const AppState&, const SelectedPool&) {
}

}  // namespace vmr::tui
