// The Trade panel: the trade form, its route comparison and the last trade's status.
#pragma once

#include <cstdint>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct TradeForm;

void draw_trade_panel(const StateLock& held, const Window& win, const AppState& state,
                      const TradeForm& form);

}  // namespace vmr::tui
