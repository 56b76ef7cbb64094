// The DeFi panel's migration view: a scrolling list of the loaded migration pools with a cursor, a
// detail view of the selected pool (parameters, statistics, referral settings, progress, the
// action keys and the command hint they set), and the documentation overlay. It only draws; the
// key handling moves the cursor, opens the views and sets the hint.
#pragma once

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct UiState;

// How long the detail view's command hint stays, in seconds.
inline constexpr int64_t kMigrationHintSeconds = 9;

// Clears a command hint that is 9 or more seconds old, then draws the docs overlay, the detail
// view or the list, in that order of precedence. Keeps the list's cursor within the list and its
// first shown row around the cursor.
void draw_migration_panel(const StateLock& held, const Window& win, const AppState& state,
                          UiState& ui);

// " Vest:    <vest>s  Interval: <interval>s" into `buffer`; NoSpaceLeft when it does not fit.
Result<std::string_view> format_vest_interval(std::span<char, 80> buffer, uint64_t vest_seconds,
                                              uint64_t interval_seconds);

}  // namespace vmr::tui
