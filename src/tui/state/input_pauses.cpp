/*
 * Measures quiet as the time from the last hand-over to the latest look that found nothing. The
 * caller's order is read, handed, then seen_empty: read stamps the old quiet, and handed brings
 * both marks together, so the measure restarts at zero.
 */
#include "tui/state/input_pauses.hpp"

#include <algorithm>
#include <limits>

#include "tui/state/confirm_ask.hpp"

namespace vmr::tui {

// The later time wins, so a look with an older time cannot shorten quiet already seen.
void InputPauses::seen_empty(int64_t until_ms) { seen_empty_ = std::max(seen_empty_, until_ms); }

uint32_t InputPauses::seen_quiet() const {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(seen_empty_ - quiet_from_, 0, std::numeric_limits<uint32_t>::max()));
}

ReadStamp InputPauses::read(int64_t now_ms) {
  last_ = ReadStamp{last_.read_id + 1, now_ms, seen_quiet()};
  quiet_owed_ = true;
  return last_;
}

void InputPauses::handed(int64_t now_ms) {
  quiet_from_ = now_ms;
  seen_empty_ = now_ms;
}

std::optional<InputQuiet> InputPauses::quiet_after() {
  if (!quiet_owed_ || seen_quiet() < kConfirmAfterMs) return std::nullopt;
  quiet_owed_ = false;
  return InputQuiet{last_.read_id, seen_quiet()};
}

std::optional<int64_t> InputPauses::next_look() const {
  if (quiet_owed_ && seen_empty_ < quiet_from_ + kConfirmAfterMs) {
    return quiet_from_ + kConfirmAfterMs;
  }
  if (seen_empty_ < quiet_from_ + kConfirmQuietMs) return quiet_from_ + kConfirmQuietMs;
  return std::nullopt;
}

}  // namespace vmr::tui
