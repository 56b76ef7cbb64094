// The AI panel's views: the Trader tab (the advisor chat), the Risk tab (the wallet's positions
// and their concentration risk), the Scout tab (high-APR farms, new virtual pools, busy pools)
// and the Debates tab (the boards, a board's threads, or a thread's posts in the feed's skin).
#pragma once

#include <cstdint>
#include <string_view>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

// Draws AI tab `mode` (low 2 bits: 0 Trader, 1 Risk, 2 Scout, 3 Debates) into `win`.
void draw_ai_panel(const StateLock& held, const Window& win, const AppState& state, uint8_t mode);

// One row of the Risk table: the asset, its amount with four decimals, the level (low 2 bits: 0
// LOW, 1 MED, 2 and 3 HIGH) and, when `action_col` is inside the window, the suggested action.
void draw_risk_row(const Window& win, int row, int action_col, std::string_view label,
                   double amount, uint8_t level);

// A score of 0..100 as a 10-cell gauge and the number, or as "n/100" where the gauge does not fit.
void draw_score_cell(const Window& win, int row, int col, uint8_t score);

}  // namespace vmr::tui
