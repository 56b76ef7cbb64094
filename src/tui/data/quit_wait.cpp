/*
 * Checks the quit flag before each slice; 250 ms in slices of 100 sleeps 100, 100, 50.
 */
#include "tui/data/quit_wait.hpp"

#include <algorithm>

namespace vmr::tui {

void sleep_unless_quit(const AppState& state, uint64_t ms, uint64_t slice_ms) {
  for (uint64_t left = ms; left > 0 && !state.quit.load();) {
    const uint64_t slice = std::min(left, slice_ms);
    state.seams.sleep_ms(slice);
    left -= slice;
  }
}

}  // namespace vmr::tui
