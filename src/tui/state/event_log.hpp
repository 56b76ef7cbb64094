// The application's event log: the last 32 lines that any thread logged (tui_log), each with its
// time and level.
#pragma once

#include <array>
#include <cstdint>

#include "tui/state/ring.hpp"

namespace vmr::tui {

inline constexpr size_t kEventLogText = 80;
inline constexpr size_t kEventLogLines = 32;

enum LogLevel : uint8_t { kLogInfo = 0, kLogWarning = 1, kLogError = 2 };

struct EventLogEntry {
  int64_t time = 0;  // Unix seconds when logged
  std::array<char, kEventLogText> text{};
  uint8_t length = 0;  // bytes used in `text`
  uint8_t level = 0;   // LogLevel, low 2 bits
};

using EventLog = Ring<EventLogEntry, kEventLogLines>;

}  // namespace vmr::tui
