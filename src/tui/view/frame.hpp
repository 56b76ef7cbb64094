// The frame renderer: one complete frame of the application drawn into the screen of cells.
#pragma once

#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// Draws the frame for `ui` into `screen` (already cleared). Runs under the state lock, which the
// run loop holds for the whole frame.
void draw_frame(const StateLock& held, UiState& ui, Screen& screen);

}  // namespace vmr::tui
