// The clock, the sleeper and the random source of one command, carried by its Context (and by the
// RPC client it makes) down to the loops that wait or draw: a test sets its own on the Context it
// builds, so nothing process-wide needs replacing. Each one left unset is core's (clock.hpp,
// crypto.hpp), which keeps VELMOR_WAIT_SCALE working for the real sleeper.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/error.hpp"

namespace vmr {

struct Seams {
  std::function<int64_t()> clock;                  // milliseconds since the Unix epoch
  std::function<void(uint64_t ms)> sleeper;        // waits `ms` milliseconds
  std::function<void(std::span<uint8_t>)> random;  // fills its span with random bytes
  // Milliseconds on a clock that never jumps and skips no scaled wait: for how long something
  // took or how long the user paused.
  std::function<int64_t()> steady;

  int64_t now_ms() const;
  int64_t steady_ms() const;
  int64_t now_unix_seconds() const { return now_ms() / 1000; }
  // On a thread with a stop scope (thread_stop.hpp) the wait is cut into slices of
  // kThreadStopSliceMs and ends early, within one, once the scope says stop.
  void sleep_ms(uint64_t ms) const;
  Result<void> random_bytes(std::span<uint8_t> out) const;
};

}  // namespace vmr
