// Clocks that a test moves by hand, set on one application state's seams: that state's code reads
// them until the object goes, then core's clocks again. Nothing process-wide is replaced, so tests
// running beside it keep the real time. StateClock is the wall clock, for code that compares times
// across several calls (rate windows, back-off, ages on screen); InputClock is the clock keys are
// stamped with, for the pause a confirmation needs.
#pragma once

#include <atomic>
#include <cstdint>

#include "tui/state/app_state.hpp"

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
// pause after the input before it, the clock moved on by that pause.
class InputClock {
 public:
  explicit InputClock(AppState& state) : state_(state) {
    state_.seams.steady = [this] { return ms_.load(); };
  }
  ~InputClock() { state_.seams.steady = {}; }
  InputClock(const InputClock&) = delete;
  InputClock& operator=(const InputClock&) = delete;

  // `key` as its read stamps it, `pause_ms` after the input before it (in_burst left as given).
  KeyPress typed(KeyPress key, uint32_t pause_ms = 1000) {
    ms_ += pause_ms;
    key.read_ms = ms_.load();
    key.quiet_ms = pause_ms;
    return key;
  }
  void advance_ms(int64_t ms) { ms_ += ms; }

 private:
  AppState& state_;
  std::atomic<int64_t> ms_{1'000'000};
};

}  // namespace vmr::tui
