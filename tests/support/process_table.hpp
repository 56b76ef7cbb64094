// The machine's processes as /proc lists them, for a test that must know a process it did not
// start directly (a command in a sandbox, a daemon a command left) has ended.
#pragma once

#include <string_view>

namespace vmr::testing {

// Whether some process that has not ended (one killed but not yet reaped has) holds `part` in its
// command line: its arguments, each followed by a NUL byte. A part unique to a test (a path it
// made, a number of its own) names that test's processes only.
bool process_runs_with(std::string_view part);

}  // namespace vmr::testing
