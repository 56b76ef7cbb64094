// Captures what the program would write to standard error, for the lifetime of the object.
#pragma once

#include <string>

#include "core/output.hpp"

namespace vmr::testing {

class CapturedStderr {
 public:
  CapturedStderr() { set_stderr_capture(&text); }
  ~CapturedStderr() { set_stderr_capture(nullptr); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  std::string text;
};

}  // namespace vmr::testing
