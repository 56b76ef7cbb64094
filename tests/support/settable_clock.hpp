// A clock that a test moves by hand: now_ms() gives its value until the object goes, then the
// real clock is back. For code that compares times across several calls (rate windows, back-off).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/clock.hpp"

namespace vmr::testing {

class SettableClock {
 public:
  explicit SettableClock(int64_t seconds) : ms_(seconds * 1000) {
    set_clock_for_testing([this] { return ms_.load(); });
  }
  ~SettableClock() { set_clock_for_testing({}); }
  SettableClock(const SettableClock&) = delete;
  SettableClock& operator=(const SettableClock&) = delete;

  void set_seconds(int64_t seconds) { ms_ = seconds * 1000; }
  void advance_seconds(int64_t seconds) { ms_ += seconds * 1000; }
  void advance_ms(int64_t ms) { ms_ += ms; }
  int64_t seconds() const { return ms_.load() / 1000; }

 private:
  std::atomic<int64_t> ms_;
};

}  // namespace vmr::testing
