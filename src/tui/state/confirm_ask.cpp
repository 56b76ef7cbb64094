#include "tui/state/confirm_ask.hpp"

namespace vmr::tui {

void confirm_asked(ConfirmAsk& ask, int64_t now_ms) { ask = ConfirmAsk{now_ms, false}; }

bool confirm_key_counts(ConfirmAsk& ask, const KeyPress& key) {
  const bool counts = !key.in_burst && key.quiet_ms >= kConfirmQuietMs &&
                      key.read_ms - ask.shown_ms >= kConfirmQuietMs;
  if (!counts) ask.again = true;
  return counts;
}

}  // namespace vmr::tui
