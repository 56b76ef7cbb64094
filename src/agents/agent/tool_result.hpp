// What a tool call of the coding agent gives back to the model: a text and whether it succeeded.
// Refusals and failures are results too (ok false), never errors of the run.
#pragma once

#include <string>
#include <utility>

namespace vmr::agent {

struct ToolResult {
  std::string text;
  bool ok = false;
};

// A result that did not succeed, with its text.
inline ToolResult tool_failure(std::string text) { return {std::move(text), false}; }

}  // namespace vmr::agent
