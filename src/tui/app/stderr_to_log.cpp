#include "tui/app/stderr_to_log.hpp"

#include <utility>

#include "core/output.hpp"

namespace vmr::tui {
namespace {

uint8_t line_level(std::string_view line) {
  return line.starts_with("error") || line.starts_with("Error") ? 2 : 1;
}

}  // namespace

StderrToEventLog::StderrToEventLog(Sink sink, bool echo)
    : sink_(std::move(sink)), previous_(set_stderr_capture(&captured_)), echo_(echo) {}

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
    if (echo_ && !text.empty()) {
      // Under the lock, so that no other line slips in while the capture is lifted.
      std::string* current = set_stderr_capture(previous_);
      lock.write(text);
      set_stderr_capture(current);
    }
  }
  if (!text.empty()) hand_over(text);
}

void StderrToEventLog::write_through(std::string_view text) {
  StderrLock lock;
  std::string* current = set_stderr_capture(previous_);
  lock.write(text);
  set_stderr_capture(current);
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
