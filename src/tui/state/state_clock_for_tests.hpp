// Clocks that a test moves by hand, set on one application state's seams: that state's code reads
// them until the object goes, then core's clocks again. Nothing process-wide is replaced, so tests
// running beside it keep the real time. StateClock is the wall clock, for code that compares times
// across several calls (rate windows, back-off, ages on screen); InputClock is the clock keys are
// stamped with, for the pause a confirmation needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "tui/state/app_state.hpp"
#include "tui/state/confirm_ask.hpp"
#include "tui/state/input_pauses.hpp"

namespace vmr::tui {

class StateClock {
 public:
  StateClock(AppState& state, int64_t seconds) : state_(state), ms_(seconds * 1000) {
    state_.seams.clock = [this] { return ms_.load(); };
  }
  ~StateClock() { state_.seams.clock = {}; }
  StateClock(const StateClock&) = delete;
  StateClock& operator=(const StateClock&) = delete;

  void set_seconds(int64_t seconds) { ms_ = seconds * 1000; }
  void advance_seconds(int64_t seconds) { ms_ += seconds * 1000; }
  int64_t seconds() const { return ms_.load() / 1000; }

 private:
  AppState& state_;
  std::atomic<int64_t> ms_;
};

// The input clock of one state, and keys typed on it as a person types: each alone in its read, a
// pause after the input before it, the clock moved on by that pause. The reads are counted and
// stamped as the input loop does it (InputPauses), so the quiet after a key is the loop's too.
class InputClock {
 public:
  explicit InputClock(AppState& state) : state_(state), pauses_(ms_.load()) {
    state_.seams.steady = [this] { return ms_.load(); };
  }
  ~InputClock() { state_.seams.steady = {}; }
  InputClock(const InputClock&) = delete;
  InputClock& operator=(const InputClock&) = delete;

  // `key` as its read stamps it, `pause_ms` after the clock's last move, through which the input
  // was seen empty (in_burst left as given).
  KeyPress typed(KeyPress key, uint32_t pause_ms = 1000) {
    ms_ += pause_ms;
    pauses_.seen_empty(ms_.load());
    const ReadStamp stamp = pauses_.read(ms_.load());
    pauses_.handed(ms_.load());
    key.read_ms = stamp.read_ms;
    key.quiet_ms = stamp.quiet_ms;
    key.read_id = stamp.read_id;
    return key;
  }
  // The input seen empty for `ms` more: the quiet after the last read, when that makes it long
  // enough (once a read, as the input loop hands it on).
  std::optional<InputQuiet> quiet(int64_t ms = kConfirmAfterMs) {
    ms_ += ms;
    pauses_.seen_empty(ms_.load());
    return pauses_.quiet_after();
  }
  void advance_ms(int64_t ms) { ms_ += ms; }
  int64_t now_ms() const { return ms_.load(); }
  // The loop's account of the pauses, for a test that plays the loop's looks itself.
  InputPauses& pauses() { return pauses_; }

 private:
  AppState& state_;
  std::atomic<int64_t> ms_{1'000'000};
  InputPauses pauses_;
};

}  // namespace vmr::tui
