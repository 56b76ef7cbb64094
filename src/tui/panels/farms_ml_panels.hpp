// The Farms panel (farms with stake, rates, status and progress) and the ML panel (the on-chain
// Q-learning brains). Farm status follows core's clock.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/accounts/farm_account.hpp"
#include "core/accounts/ml_account.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

void draw_farms_panel(const StateLock& held, const Window& win, const AppState& state);
void draw_brain_panel(const StateLock& held, const Window& win, const AppState& state);

// How far an active farm is through its reward period, in percent; 100 for a period of no
// length.
double farm_progress_percent(const FarmAccount& farm, int64_t now);

// The largest of one state's nine Q-values.
int32_t best_q_value(std::span<const int32_t, kMlActions> values);

}  // namespace vmr::tui
