// Two small helpers of the key handling: the shell command that acts on the migration pool
// selected in the DeFi panel's migration view, and the number of panels switched on.
#pragma once

#include <cstdint>

#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// What the command hint's command does to the selected migration pool.
enum class MigrationAction : uint8_t { Deposit = 0, PauseOrUnpause = 1, Close = 2 };

// Sets the migration view's command hint (and its time) to the migrate command for `action` on the
// selected pool, whose address and paused flag are read from the state's migration list. Nothing
// changes when no pool is selected, it is no longer listed, or the command does not fit the
// hint. Takes the AppState lock itself. `action` is taken modulo 4; 3 closes too.
void migration_command_hint(UiState& ui, uint8_t action);

// How many of the 16 panel-visibility flags are set (modulo 16).
uint8_t count_visible_panels(const UiState& ui);

}  // namespace vmr::tui
