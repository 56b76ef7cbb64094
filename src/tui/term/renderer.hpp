// Puts a screen of cells on the terminal: only the cells that differ from the frame shown last,
// as cursor moves, 24-bit colour changes and the characters, through one small buffer.
#pragma once

#include <unistd.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "core/output.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// Screen output through a buffer of kCapacity bytes: pieces collect until the buffer is full, go
// out whole on flush(). The destination is a descriptor (standard output by default) or, for
// tests and measurements, a Writer.
class TermWriter final : public Writer {
 public:
  static constexpr size_t kCapacity = 1024;

  explicit TermWriter(int fd = STDOUT_FILENO) : fd_(fd) {}
  explicit TermWriter(Writer& sink) : sink_(&sink) {}
  TermWriter(const TermWriter&) = delete;
  TermWriter& operator=(const TermWriter&) = delete;

  // Errors: those of writing out a full buffer.
  Result<void> write(std::string_view bytes) override;
  // Writes out what the buffer holds. Errors: the write's (BrokenPipe when the terminal is gone).
  Result<void> flush();
  // Bytes waiting in the buffer.
  size_t pending() const { return used_; }

 private:
  Result<void> write_out(std::string_view bytes);

  int fd_ = -1;
  Writer* sink_ = nullptr;
  std::array<char, kCapacity> buffer_{};
  size_t used_ = 0;
};

// Remembers the frame the terminal shows and writes the difference to the next one.
class Renderer {
 public:
  // Writes the cells of `next` that differ from the frame shown last, then flushes `out` once.
  // The first frame, a frame of another size than the last, and the first after invalidate()
  // write every cell. A code point that is a control character, of no width, or no character at
  // all, goes out as "?"; a covered cell goes out with the wide character before it. Terminals
  // disagree on clusters (cell_is_cluster): after one the cursor is placed anew and the rest of
  // the row is written again, and one that widens a narrow character has a blank written beside
  // it first, so the row keeps its columns whether the terminal draws it one or two wide. On an
  // error the next frame is drawn whole, since what the terminal shows is no longer known.
  Result<void> render(const Screen& next, TermWriter& out);
  // The next frame writes every cell and sets its colours afresh: call it after anything else
  // wrote to the terminal (a clear, a reset of the attributes).
  void invalidate() { whole_ = true; }
  // The frame the terminal shows.
  const Screen& shown() const { return shown_; }

 private:
  Screen shown_;
  bool whole_ = true;
  // The attributes the terminal writes with, when known (they last from frame to frame).
  bool pen_known_ = false;
  Style pen_;
};

}  // namespace vmr::tui
