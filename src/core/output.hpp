// The process-wide standard-error writer. Human-readable text goes to standard error, one message
// per lock, so lines of different threads never interleave; standard output carries only machine
// output (MCP replies, raw bytes).
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace vmr {

// Holds the standard-error lock for a message written in several pieces. The lock is recursive,
// so printers may be called while a caller holds it for a larger message.
class StderrLock {
 public:
  StderrLock();
  ~StderrLock();
  StderrLock(const StderrLock&) = delete;
  StderrLock& operator=(const StderrLock&) = delete;
  // Writes a piece under the held lock; write errors are ignored.
  void write(std::string_view text);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// One locked write of `text` to standard error; write errors are ignored.
void stderr_write(std::string_view text);

// Formats and writes one message under one lock.
template <class... Args>
void eprint(fmt::format_string<Args...> f, Args&&... args) {
  stderr_write(fmt::format(f, std::forward<Args>(args)...));
}

// Writes raw bytes to standard output (machine output) and flushes them; false on a write error.
bool stdout_write(std::string_view bytes);

// Lets tests capture what would reach standard error. Passing nullptr restores the real stream.
// The capture string must outlive the capture.
void set_stderr_capture(std::string* sink);

}  // namespace vmr
