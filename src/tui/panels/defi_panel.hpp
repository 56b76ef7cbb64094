// The DeFi panel's views: one sub-tab (farms, governance, ML, order books, CL, lotteries, virtual
// pools, migrations) drawn into a window.
#pragma once

#include <cstdint>

#include "core/accounts/lottery_account.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct UiState;

// Draws sub-tab `tab` (modulo 8) into `win`; `ui` carries the migration view's block.
void draw_defi_panel(const StateLock& held, const Window& win, const AppState& state, uint8_t tab,
                     UiState& ui);

// Whether tickets can still be bought at `now` (Unix seconds): not drawn, and before the end time.
bool is_lottery_open(const LotteryAccountExt& lottery, int64_t now);

}  // namespace vmr::tui
