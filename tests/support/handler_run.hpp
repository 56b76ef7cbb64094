// A command handler run in-process with what it writes to standard error captured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"

namespace vmr::testing {

struct HandlerRun {
  CommandResult result;
  std::string err;
};

template <class Handler>
HandlerRun run_handler(Handler handler, const std::vector<std::string>& words,
                       const Context& ctx = command_context()) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  CapturedStderr err;
  CommandResult result = handler(ctx, views);
  return {result, err.text};
}

// Whether `piece` stands anywhere in `text`.
inline bool contains_text(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

}  // namespace vmr::testing
