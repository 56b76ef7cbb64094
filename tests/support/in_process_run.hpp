// A whole command line run in the test's own process (tests only), through the program's entry
// function, with both standard streams captured: many lines in one process, where a process per
// line is not what is tested.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/captured_stdout.hpp"

namespace vmr::testing {

struct InProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `entry` is the program's entry function (vmr::app::run), given the words after the program path.
template <class Entry>
InProcessRun run_in_process(Entry entry, const std::vector<std::string>& line) {
  const std::vector<std::string_view> args(line.begin(), line.end());
  CapturedStdout out;
  CapturedStderr err;
  const int status = entry(args);
  return {status, out.text(), err.text};
}

}  // namespace vmr::testing
