// Where output goes: the process-wide standard-error writer, and the Writer interface that
// routines writing a text to a destination of the caller's choice take. Human-readable text goes
// to standard error, one message per lock, so lines of different threads never interleave;
// standard output carries only machine output (MCP replies, raw bytes). The shared printers
// built on these live in console.hpp.
#pragma once

#include <fmt/format.h>

#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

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

// `text` without its colour escapes (ESC '[', digits and ';', then 'm'); other escapes (cursor
// movement, clearing) stay. Standard error gets text through this unless it is a terminal and
// colour is not turned off (set_colour_off); captured text is left as written.
std::string strip_colour_escapes(std::string_view text);

// Turns colour escapes on standard error off even on a terminal: the entry point passes the
// user's NO_COLOR setting in at start, before anything is written.
void set_colour_off(bool off);

// While set, what would reach standard error is appended to `*sink` instead: for tests, and for a
// full-screen program whose screen such lines would overwrite (it reads the string under a
// StderrLock). Passing nullptr restores the real stream. The capture string must outlive the
// capture. Returns the capture that was set before, so that it can be put back.
std::string* set_stderr_capture(std::string* sink);

// Appends `text` and then blanks up to `width` columns, as fmt's "{:<width}" writes a string. For
// listing rows: fmt counts the columns of a string character by character (UTF-8), which costs
// more than the rest of a row; here ASCII text is measured by its length, and only text with other
// bytes goes through fmt.
void write_left_aligned(fmt::memory_buffer& out, std::string_view text, size_t width);

// Where a write routine puts its bytes. A write either takes all of `bytes` or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};

// Appends to a caller's string; never fails. `*out` must outlive the writer.
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  Result<void> write(std::string_view bytes) override;

 private:
  std::string& out_;
};

// Fills a caller's fixed buffer; a write that does not fit whole fails with NoSpaceLeft and
// leaves the buffer as it was. `buffer` must outlive the writer.
class FixedBufferWriter final : public Writer {
 public:
  explicit FixedBufferWriter(std::span<char> buffer) : buffer_(buffer) {}
  Result<void> write(std::string_view bytes) override;
  std::string_view text() const { return {buffer_.data(), used_}; }

 private:
  std::span<char> buffer_;
  size_t used_ = 0;
};

// Standard error, holding the process-wide lock from construction to destruction, so everything
// written through it is one message. Write errors are ignored, as for every print.
class LockedStderrWriter final : public Writer {
 public:
  LockedStderrWriter() = default;
  Result<void> write(std::string_view bytes) override;

 private:
  StderrLock lock_;
};

// Standard error through a buffer, for listings that print a row per account: the rows leave in
// a few large writes instead of one system call each. The buffer goes out whenever it passes
// kFlushAt (always after a whole piece, so a line is never cut), on flush(), and when the writer
// is destroyed, which is before the command returns, so before its exit and its error message.
// Call flush() before anything that waits for the user. Not for threads of their own: each
// flush is one message, but pieces of two writers may interleave between flushes.
class BufferedStderrWriter final : public Writer {
 public:
  static constexpr size_t kFlushAt = 64 * 1024;

  BufferedStderrWriter() { buffer_.reserve(kFlushAt + kFlushAt / 4); }
  ~BufferedStderrWriter() override { flush(); }
  BufferedStderrWriter(const BufferedStderrWriter&) = delete;
  BufferedStderrWriter& operator=(const BufferedStderrWriter&) = delete;

  Result<void> write(std::string_view bytes) override;
  template <class... Args>
  void print(fmt::format_string<Args...> f, Args&&... args) {
    fmt::format_to(fmt::appender(buffer_), f, std::forward<Args>(args)...);
    if (buffer_.size() >= kFlushAt) flush();
  }
  void flush();

 private:
  // fmt's own buffer: formatting appends to it without a check per character.
  fmt::memory_buffer buffer_;
};

}  // namespace vmr
