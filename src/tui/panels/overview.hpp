// The overview panels: Stats (counts, TVL, pool types and the largest pools), Pools (the pool list
// by TVL with its columns by width) and Events (the event log, newest first). Each draws into a
// cleared interior window under the state lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct UiState;

void draw_stats_panel(const StateLock& held, const Window& win, const AppState& state);

// Keeps ui.pools_selected and ui.pools_scroll inside the list that is drawn.
void draw_pools_panel(const StateLock& held, const Window& win, UiState& ui);

// Ages are measured against `now` (Unix seconds).
void draw_events_panel(const StateLock& held, const Window& win, const AppState& state,
                       int64_t now);

// The Events panel's age column: "  --  " for no time, "  now " under a minute, else " " and the
// minutes, hours or days right-aligned in two columns with "m ago", "h ago" or "d ago".
std::string_view event_age_text(std::span<char> buffer, int64_t time, int64_t now);

}  // namespace vmr::tui
