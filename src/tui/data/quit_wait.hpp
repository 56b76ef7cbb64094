// The background threads' waits: the state's sleeper in short slices, so that a thread told to
// stop ends its wait within a slice rather than after the whole of it.
#pragma once

#include <cstdint>

#include "tui/state/app_state.hpp"

namespace vmr::tui {

// Sleeps `ms` milliseconds on `state`'s sleeper in slices of at most `slice_ms`, returning early
// once its quit flag is set.
void sleep_unless_quit(const AppState& state, uint64_t ms, uint64_t slice_ms);

}  // namespace vmr::tui
