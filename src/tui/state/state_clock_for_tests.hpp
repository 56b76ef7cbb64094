// A clock that a test moves by hand, set on one application state's seams: that state's code reads
// it until the object goes, then core's clock again. Nothing process-wide is replaced, so tests
// running beside it keep the real time. For code that compares times across several calls (rate
// windows, back-off, ages on screen).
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

}  // namespace vmr::tui
