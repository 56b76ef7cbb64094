// The Chan panel: the boards, a board's threads and a thread's posts as the relay mirrors them.
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

void draw_chan_panel(const StateLock& held, const Window& win, const AppState& state);

}  // namespace vmr::tui
