#include "tui/data/quit_wait.hpp"

#include <algorithm>

#include "core/clock.hpp"

namespace vmr::tui {

void sleep_unless_quit(const SharedFlag& quit, uint64_t ms, uint64_t slice_ms) {
  for (uint64_t left = ms; left > 0 && !quit.load();) {
    const uint64_t slice = std::min(left, slice_ms);
    sleep_ms(slice);
    left -= slice;
  }
}

}  // namespace vmr::tui
