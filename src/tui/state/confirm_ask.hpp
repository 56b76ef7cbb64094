// A question that money or a deletion waits on (a trade, a route, a SOL transfer), and the one
// rule every answer to it passes: the key must be typed by the user, on its own, after a pause.
// A paste (whatever it carries, a paste's own end marker included), keys another program sends in
// a burst, a key held down, or a key typed before the question could be read never answers it;
// the prompt then asks for the key again.
#pragma once

#include <cstdint>

#include "tui/state/tui_event.hpp"

namespace vmr::tui {

// The pause: no input for this long before the key, and the question on screen this long.
inline constexpr int64_t kConfirmQuietMs = 150;

// When the question was put, and whether a key that did not count has come since.
struct ConfirmAsk {
  int64_t shown_ms = 0;  // the input clock (Seams::steady_ms) when the question was put
  bool again = false;    // the prompt asks for the key again
};

// The question is put (again) at `now_ms`: a key must come kConfirmQuietMs after it.
void confirm_asked(ConfirmAsk& ask, int64_t now_ms);

// Whether `key` answers the question put at `ask`: it came alone in its read (not in_burst), the
// input had been quiet for kConfirmQuietMs before that read, and the read came kConfirmQuietMs
// or more after the question was put. A key that does not sets `again`.
bool confirm_key_counts(ConfirmAsk& ask, const KeyPress& key);

}  // namespace vmr::tui
