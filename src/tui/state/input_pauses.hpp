// The input loop's account of the pauses in the input, on the clock keys are stamped with
// (Seams::steady_ms): each read numbered and stamped with when it came and how long the input had
// been seen empty before it, and the quiet after the last read once it has lasted kConfirmAfterMs.
// A pause counts only as far as a look at the input found nothing: time the loop spent elsewhere,
// handing events on or waiting to run, is never quiet, so input that came meanwhile is not taken
// for a key typed after a pause. Plain arithmetic on the times it is given, so a test can drive it
// on a clock of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "tui/state/tui_event.hpp"

namespace vmr::tui {

// The stamp of one read's keys.
struct ReadStamp {
  uint32_t read_id = 0;   // counted from 1
  int64_t read_ms = 0;    // when the read returned
  uint32_t quiet_ms = 0;  // how long the input had been seen empty before it
};

class InputPauses {
 public:
  // Nothing has been read yet at `now_ms`.
  explicit InputPauses(int64_t now_ms) : quiet_from_(now_ms), seen_empty_(now_ms) {}

  // A look at the input found nothing to read, which stayed so until `until_ms` (the start of a
  // wait that something else ended, or the end of a wait that ran out).
  void seen_empty(int64_t until_ms);
  // A read returned at `now_ms`: the stamp of its keys.
  ReadStamp read(int64_t now_ms);
  // Events (a read's, a signal's, a resize's) were handed on until `now_ms`: the quiet counts from
  // there again.
  void handed(int64_t now_ms);
  // The quiet after the last read once the input has been seen empty for kConfirmAfterMs since
  // its events were handed on; once a read, none before the first.
  std::optional<InputQuiet> quiet_after();
  // When the loop must look at the input again for a pause to be seen as soon as it is long
  // enough (the quiet after a read, kConfirmQuietMs before the next key); none when neither is
  // still to come.
  std::optional<int64_t> next_look() const;
  const ReadStamp& last_read() const { return last_; }

 private:
  uint32_t seen_quiet() const;

  int64_t quiet_from_;       // the end of the last hand-over
  int64_t seen_empty_;       // the input was seen empty from quiet_from_ until this time
  ReadStamp last_;           // the last read's stamp
  bool quiet_owed_ = false;  // the last read's quiet_after is still to be given
};

}  // namespace vmr::tui
