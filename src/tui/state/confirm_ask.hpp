// A question that money or a deletion waits on (a trade, a route, a SOL transfer), and the one
// rule every answer to it passes: the key must be typed by the user, on its own, with a pause
// before it and a pause after it. A paste (whatever it carries, a paste's own end marker
// included), keys another program sends in a burst, a key held down, or a key typed before the
// question could be read never answers it; the prompt then asks for the key again.
#pragma once

#include <cstdint>

#include "tui/state/tui_event.hpp"

namespace vmr::tui {

// The pause before: no input for this long before the key, and the question on screen this long.
inline constexpr int64_t kConfirmQuietMs = 150;
// The pause after: no input for this long after the key's read. A held key repeats sooner (every
// 30 to 50 ms), so its first repeat, which comes alone after a pause of 250 to 660 ms, never
// answers; a key pressed once answers this long after it.
inline constexpr int64_t kConfirmAfterMs = 100;

// When the question was put, whether a key that did not count has come since, and the key that
// waits for the pause after it.
struct ConfirmAsk {
  int64_t shown_ms = 0;       // the input clock (Seams::steady_ms) when the question was put
  bool again = false;         // the prompt asks for the key again
  uint32_t waiting_read = 0;  // the read (KeyPress::read_id) of the key that waits; 0: none
};

// The question is put (again) at `now_ms`: a key must come kConfirmQuietMs after it.
void confirm_asked(ConfirmAsk& ask, int64_t now_ms);

// A key that would answer the question put at `ask`. It waits for the pause after it when it came
// alone in its read (not in_burst), the input had been quiet for kConfirmQuietMs before that
// read, and the read came kConfirmQuietMs or more after the question was put. Any other key sets
// `again`, and so does a key that comes while one waits, which then waits no more.
void confirm_key(ConfirmAsk& ask, const KeyPress& key);

// The input has been quiet after a read (the input loop's InputQuiet): true once, when it is the
// pause after the key that waits, of kConfirmAfterMs or more; the question is then answered. A
// quiet after a later read means input came after the key: it waits no more and `again` is set.
bool confirm_quiet(ConfirmAsk& ask, const InputQuiet& quiet);

}  // namespace vmr::tui
