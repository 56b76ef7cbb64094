#include "tui/view/frame.hpp"

namespace vmr::tui {

// The panels and bars are drawn here once they are built; until then the frame stays blank.
void draw_frame(const StateLock&, UiState&, Screen&) {}

}  // namespace vmr::tui
