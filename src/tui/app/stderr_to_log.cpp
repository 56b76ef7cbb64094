#include "tui/app/stderr_to_log.hpp"

#include <utility>

#include "core/output.hpp"

namespace vmr::tui {
namespace {

uint8_t line_level(std::string_view line) {
  return line.starts_with("error") || line.starts_with("Error") ? 2 : 1;
}

}  // namespace

StderrToEventLog::StderrToEventLog(Sink sink)
    : sink_(std::move(sink)), previous_(set_stderr_capture(&captured_)) {}

StderrToEventLog::~StderrToEventLog() {
  set_stderr_capture(previous_);
  drain();
  if (!unfinished_.empty()) sink_(line_level(unfinished_), unfinished_);
}

void StderrToEventLog::drain() {
  std::string text;
  {
    StderrLock lock;
    text.swap(captured_);
  }
  if (!text.empty()) hand_over(text);
}

void StderrToEventLog::hand_over(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      unfinished_ += text;
      return;
    }
    unfinished_ += text.substr(0, end);
    text.remove_prefix(end + 1);
    std::string line = std::exchange(unfinished_, {});
    sink_(line_level(line), line);
  }
}

}  // namespace vmr::tui
