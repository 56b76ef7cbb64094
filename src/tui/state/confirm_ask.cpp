/*
 * Takes a question from being put, through a key held in `waiting_read`, to an answer or a
 * repeated request.
 */
#include "tui/state/confirm_ask.hpp"

namespace vmr::tui {

void confirm_asked(ConfirmAsk& ask, int64_t now_ms) { ask = ConfirmAsk{now_ms, false, 0}; }

void confirm_key(ConfirmAsk& ask, const KeyPress& key) {
  // A second key fails the first condition and so also cancels the one that waits.
  const bool may_answer = ask.waiting_read == 0 && key.read_id != 0 && !key.in_burst &&
                          key.quiet_ms >= kConfirmQuietMs &&
                          key.read_ms - ask.shown_ms >= kConfirmQuietMs;
  ask.waiting_read = may_answer ? key.read_id : 0;
  if (!may_answer) ask.again = true;
}

bool confirm_quiet(ConfirmAsk& ask, const InputQuiet& quiet) {
  if (ask.waiting_read == 0) return false;
  if (quiet.read_id != ask.waiting_read) {
    ask.waiting_read = 0;
    ask.again = true;
    return false;
  }
  // The key keeps waiting, so a longer quiet after the same read can still answer.
  if (quiet.quiet_ms < kConfirmAfterMs) return false;
  ask.waiting_read = 0;
  return true;
}

}  // namespace vmr::tui
