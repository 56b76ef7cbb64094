#include "tui/panels/chat_panel.hpp"

namespace vmr::tui {

// Not drawn yet: the panel stays blank.
void draw_chat_panel(const StateLock&, const Window&, const AppState&) {}

}  // namespace vmr::tui
