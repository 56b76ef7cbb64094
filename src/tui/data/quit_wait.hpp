// The background threads' waits: core's sleeper in short slices, so that a thread told to stop
// ends its wait within a slice rather than after the whole of it.
#pragma once

#include <cstdint>

#include "tui/state/shared_flag.hpp"

namespace vmr::tui {

// Sleeps `ms` milliseconds in slices of at most `slice_ms`, returning early once `quit` is set.
void sleep_unless_quit(const SharedFlag& quit, uint64_t ms, uint64_t slice_ms);

}  // namespace vmr::tui
