// What a tool call of the coding agent gives back to the model: a text and whether it succeeded.
// Refusals and failures are results too (ok false), never errors of the run.
#pragma once

#include <string>

namespace vmr::agent {

struct ToolResult {
  std::string text;
  bool ok = false;
};

}  // namespace vmr::agent
