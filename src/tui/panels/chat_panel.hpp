// The AI panel's chat: the advisor's chat ring and its input line.
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

void draw_chat_panel(const StateLock& held, const Window& win, const AppState& state);

}  // namespace vmr::tui
