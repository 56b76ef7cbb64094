// The terminal application's event log as text, for tests.
#pragma once

#include <string>
#include <vector>

#include "tui/state/app_state.hpp"

namespace vmr::testing {

// Every line of the event log, oldest first, as "<level>:<text>". Takes the state lock.
inline std::vector<std::string> tui_log_lines(tui::AppState& state) {
  std::vector<std::string> lines;
  tui::StateLock held(state);
  for (size_t k = 0; k < state.event_log.count; ++k) {
    const tui::EventLogEntry& e = state.event_log.oldest(k);
    lines.push_back(std::to_string(e.level) + ":" + std::string(e.text.data(), e.length));
  }
  return lines;
}

}  // namespace vmr::testing
