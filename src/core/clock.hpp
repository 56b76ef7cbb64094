// The program's time: a wall clock and a sleeper that tests replace, so that waits (send-engine
// polling, retries, order expiry) cost no real time in tests. VELMOR_WAIT_SCALE scales every
// sleep of the default sleeper (a factor; 0 makes sleeps return at once), for process-level tests;
// the part of a sleep that was skipped is added to the clock, so time-outs measured with now_ms
// still pass after the same number of waits.
#pragma once

#include <cstdint>
#include <functional>

namespace vmr {

// Milliseconds since the Unix epoch.
int64_t now_ms();
// Seconds since the Unix epoch.
int64_t now_unix_seconds();
// Sleeps for `ms` milliseconds (scaled by VELMOR_WAIT_SCALE unless replaced).
void sleep_ms(uint64_t ms);

// Test hooks. Pass an empty function to restore the real one.
void set_clock_for_testing(std::function<int64_t()> now_ms_fn);
void set_sleeper_for_testing(std::function<void(uint64_t ms)> sleep_fn);

}  // namespace vmr
