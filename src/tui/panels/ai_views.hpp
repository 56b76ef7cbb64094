// The AI panel's views: the Trader, Risk, Scout and Debates tabs.
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

// Draws AI tab `mode` into `win`.
void draw_ai_panel(const StateLock& held, const Window& win, const AppState& state, uint8_t mode);

}  // namespace vmr::tui
