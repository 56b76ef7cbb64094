// A command handler run in-process with what it writes to standard error captured, and a clock
// fixed for the lifetime of an object, for handlers whose output depends on the time (ages, seeds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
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

// now_ms() gives `ms` until the object goes; then the real clock is back.
class FixedClock {
 public:
  explicit FixedClock(int64_t ms) {
    set_clock_for_testing([ms] { return ms; });
  }
  ~FixedClock() { set_clock_for_testing({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace vmr::testing
