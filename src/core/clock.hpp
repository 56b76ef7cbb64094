// The program's real time: the wall clock and the sleeper that a Context's seams (seams.hpp) fall
// back to where a command or a test sets none of its own. The wait scale (VELMOR_WAIT_SCALE,
// which the entry point installs from its settings at start) scales every sleep of the default
// sleeper (a factor; 0 makes sleeps return at once), for process-level tests; the part of a sleep
// that was skipped is added to the clock, so time-outs measured with now_ms still pass after the
// same number of waits.
#pragma once

#include <cstdint>

namespace vmr {

class Settings;

// Milliseconds since the Unix epoch.
int64_t now_ms();
// Seconds since the Unix epoch.
int64_t now_unix_seconds();
// Sleeps for `ms` milliseconds, scaled by the wait scale.
void sleep_ms(uint64_t ms);

// The wait scale of `settings`: its WaitScale text read as a finite number of at least 0, else 1.
double wait_scale_of(const Settings& settings);

// Makes `scale` the default sleeper's factor for the rest of the process. The entry point installs
// its snapshot's (wait_scale_of) once, before any thread starts; a process that installs none (a
// test program) has the installed settings' scale, read at its first sleep.
void install_wait_scale(double scale);

}  // namespace vmr
