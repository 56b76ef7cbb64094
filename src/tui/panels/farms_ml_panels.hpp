// The Farms panel (farms with stake, rates, status and progress) and the ML panel (the on-chain
// Q-learning brains).
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

void draw_farms_panel(const StateLock& held, const Window& win, const AppState& state);
void draw_brain_panel(const StateLock& held, const Window& win, const AppState& state);

}  // namespace vmr::tui
