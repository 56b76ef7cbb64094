// The Pool detail panel: the selected pool's figures, reserves, prices and charts.
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct SelectedPool;

void draw_pool_detail_panel(const StateLock& held, const Window& win, const AppState& state,
                            const SelectedPool& selected);

}  // namespace vmr::tui
