// Small console routines shared by every command family. A "print" routine writes one message to
// standard error under the process-wide lock (write errors are ignored); a "write" routine writes
// to a Writer its caller hands in and returns the first write error. Prompts read standard input
// one line at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/output.hpp"

namespace vmr {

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

// One-line printers (each one locked message on standard error).
void print_newline();
void print_text(std::string_view text);
void print_line(std::string_view text);  // text and "\n"
void print_three_spaces();               // the indent of candle chart rows

// Writers of short pieces.
Result<void> write_newline(Writer& w);
Result<void> write_space(Writer& w);
Result<void> write_space_and_text(Writer& w, std::string_view text);
// "  <label>: <value with 6 decimals> (<raw> raw)\n"
Result<void> write_amount_line(Writer& w, std::string_view label, double value, uint64_t raw);
// No newline after either of the two messages below.
Result<void> write_invalid_pool_address(Writer& w, std::string_view text);
Result<void> write_invalid_wallet_address(Writer& w, std::string_view text);
// A double quote, the text as it is (no escaping) and a double quote.
Result<void> write_quoted_text(Writer& w, std::string_view text);

// Reads one line of standard input into `buffer`, one byte at a time, so that nothing beyond the
// line is consumed and later prompts (or other readers of standard input) see the rest. Stops at
// a newline (not stored), at end of input, at a read error, or when the buffer is full (the rest
// of that line then stays unread for the next call). Returns nothing when no byte was stored (an
// empty line and end of input look alike); otherwise the stored bytes without leading and
// trailing spaces, tabs and carriage returns, as a view into `buffer`.
std::optional<std::string_view> read_stdin_line(std::span<char> buffer);

}  // namespace vmr
