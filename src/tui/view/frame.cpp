#include "tui/view/frame.hpp"

#include "tui/ui/frame.hpp"

namespace vmr::tui {

void draw_frame(const StateLock& held, UiState& ui, Screen& screen) {
  draw_frame(held, ui, screen.window());
}

}  // namespace vmr::tui
