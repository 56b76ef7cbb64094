/*
 * Sends text to standard error under one process-wide recursive lock and raw bytes to standard
 * output without it. Standard-error text from the locks, the writers and stderr_write passes
 * through write_locked, which picks the capture string, the plain stream, or the stream with
 * colours stripped. The writer classes add their own destinations or buffering on top.
 */
#include "core/output.hpp"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace vmr {
namespace {

// Recursive: a printer may run inside a message that a caller already holds the lock for.
std::recursive_mutex g_stderr_mutex;
// Not owned, and read and changed only under g_stderr_mutex. Null means the real stream.
std::string* g_capture = nullptr;

// write() may take only part of the bytes, so the loop sends the rest. On false, some bytes may
// already be out.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Atomic because set_colour_off stores it without taking the mutex; relaxed order is enough, as no
// other data depends on it.
std::atomic<bool> g_colour_off{false};

// Whether colour escapes reach standard error: only a terminal shows them, and the user's switch
// turns them off there too. Whether it is a terminal is asked once, at the first write.
bool stderr_shows_colour() {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  return terminal && !g_colour_off.load(std::memory_order_relaxed);
}

// The caller must hold g_stderr_mutex. The capture is tested first, so captured text keeps its
// escapes.
void write_locked(std::string_view text) {
  if (g_capture != nullptr) {
    g_capture->append(text);
    return;
  }
  // Text without ESC needs neither the terminal check nor a stripped copy.
  if (text.find('\x1b') == std::string_view::npos || stderr_shows_colour()) {
    (void)write_all(STDERR_FILENO, text);
    return;
  }
  (void)write_all(STDERR_FILENO, strip_colour_escapes(text));
}

}  // namespace

StderrLock::StderrLock() : lock_(g_stderr_mutex) {}
StderrLock::~StderrLock() = default;
void StderrLock::write(std::string_view text) { write_locked(text); }

void stderr_write(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_stderr_mutex);
  write_locked(text);
}

bool stdout_write(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

std::string strip_colour_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // A colour (SGR) sequence: ESC '[', parameters of digits and ';', then 'm'.
      size_t j = i + 2;
      while (j < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) {
        ++j;
      }
      // Anything else, such as ESC "[2J" or a sequence cut off at the end, falls through: ESC is
      // copied below and the scan goes on at the next byte.
      if (j < text.size() && text[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

void set_colour_off(bool off) { g_colour_off.store(off, std::memory_order_relaxed); }

std::string* set_stderr_capture(std::string* sink) {
  std::lock_guard<std::recursive_mutex> lock(g_stderr_mutex);
  return std::exchange(g_capture, sink);
}

Result<void> StringWriter::write(std::string_view bytes) {
  out_.append(bytes);
  return {};
}

Result<void> FixedBufferWriter::write(std::string_view bytes) {
  // Subtracting avoids an overflow that adding could cause, and used_ never exceeds the size. With
  // 8 of 10 bytes used, 3 more fail and 2 fit.
  if (bytes.size() > buffer_.size() - used_) return fail(Error::NoSpaceLeft);
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> LockedStderrWriter::write(std::string_view bytes) {
  lock_.write(bytes);
  return {};
}

void write_left_aligned(fmt::memory_buffer& out, std::string_view text, size_t width) {
  // Nothing is appended until the scan ends, so fmt can still take over the whole text. Longer
  // text is not cut; "ACTIVE" at width 10 gets four blanks.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      fmt::format_to(fmt::appender(out), "{:<{}}", text, width);
      return;
    }
  }
  out.append(text.data(), text.data() + text.size());
  for (size_t n = text.size(); n < width; ++n) out.push_back(' ');
}

Result<void> BufferedStderrWriter::write(std::string_view bytes) {
  // The piece goes in whole before the size test, so the buffer can pass kFlushAt: rows of 1001
  // bytes leave after the 66th, at 66066 bytes.
  buffer_.append(bytes.data(), bytes.data() + bytes.size());
  if (buffer_.size() >= kFlushAt) flush();
  return {};
}

void BufferedStderrWriter::flush() {
  if (buffer_.size() == 0) return;
  stderr_write(std::string_view(buffer_.data(), buffer_.size()));
  buffer_.clear();
}

}  // namespace vmr
