// Waiting for what another thread or process does: a condition polled until it holds, under a
// ceiling generous enough for a loaded machine, instead of a sleep of a guessed length.
#pragma once

#include <chrono>
#include <thread>

namespace vmr::testing {

// The longest a test waits for an event that comes at once on a quiet machine.
inline constexpr std::chrono::milliseconds kEventCeiling{20000};

// The longest a test lets the program work through a load the test gave it (a walk of the system's
// folders, a relay's flood of messages). A bound of the program's own that such work meets is made
// this long through the program's test seam, so that a slow or busy machine makes the test slower,
// never failed; only a hang meets it. Well inside the suite's limit on one test.
inline constexpr std::chrono::milliseconds kWorkCeiling{300000};

// Polls `done` every 5 ms until it holds or `ceiling` has passed; whether it held.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds ceiling = kEventCeiling) {
  const auto end = std::chrono::steady_clock::now() + ceiling;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vmr::testing
