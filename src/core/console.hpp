// The printers every command family shares. A "print" routine writes one message to standard
// error under the process-wide lock (write errors are ignored); a "write" routine writes to a
// Writer its caller hands in and returns the first write error. Prompts read standard input one
// line at a time.
//
// A printer lives here only when commands of two or more families print its text (or core itself
// prints it); a text that one command prints is written where it is printed. A labelled value is
// one print_field call, its width chosen by the block of lines it belongs to.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/output.hpp"

namespace vmr {

// One-line printers (each one locked message on standard error).
void print_newline();
void print_text(std::string_view text);
void print_line(std::string_view text);  // text and "\n"
void print_three_spaces();               // the indent of candle chart rows

// label + blanks up to `width` columns + value + "\n", so that the values of one block of lines
// line up; a label of `width` characters or more is followed by the value at once. The label
// carries its colon: print_field("Pool:", 13, pool) prints "Pool:        <pool>\n".
void print_field(std::string_view label, size_t width, std::string_view value);
void print_field(std::string_view label, size_t width, uint64_t value);

// The end of a preview that comes before a send: under --dry-run "Mode:" padded to `mode_width`
// and "DRY RUN\n" (print_field), then an empty line.
void print_preview_end(bool dry_run, size_t mode_width);

// A name in a message template, such as "{path}", and the text that replaces it.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// Prints `text` as one message, every occurrence of a placeholder's name replaced by its value;
// the rest of the text, other braces included, is printed as it is.
void print_filled(std::string_view text, std::initializer_list<Placeholder> values);

// print_filled with "{error}" standing for "error." and the name of `error`.
void print_with_error(std::string_view text, Error error);

// "Unknown option: " + option + "\n": an option a command does not know, before its usage text.
void print_unknown_option(std::string_view option);

// "Error fetching account: error." + the error's name + "\n": a failed account read.
void print_error_fetching_account(Error e);

// "Error: could not determine binary path\n": the running executable's path could not be found.
void print_no_binary_path();

// "Invalid amount: " + text + "\n"
void print_invalid_amount(std::string_view text);
// "Error: Invalid amount '" + text + "'\n"
void print_error_invalid_amount_quoted(std::string_view text);
// label + "...\n": the step a command is at.
void print_progress_label(std::string_view label);
// A check as well as a printer: a non-zero value succeeds silently; zero prints
// "Error: " + name + " cannot be zero\n" and fails with ZeroAmount.
Result<void> print_error_cannot_be_zero(uint64_t value, std::string_view name);

// "Error loading keypair: error.<Name>\n"
void print_keypair_load_error(Error e);
// "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR\n"
void print_no_keypair_specified();
// "Error: Invalid priority fee\n"
void print_invalid_priority_fee();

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

// What ended a read of read_stdin_line.
enum class LineEnd {
  Newline,     // a line feed (not stored)
  Full,        // the buffer filled up; the rest of the line stays unread for the next call
  EndOfInput,  // standard input has no more bytes
  ReadError,   // a read failed (other than by a signal, which is retried)
};

// Reads one line of standard input into `buffer`, one byte at a time, so that nothing beyond the
// line is consumed and later prompts (or other readers of standard input) see the rest. Stops at
// a newline (not stored), at end of input, at a read error, or when the buffer is full (the rest
// of that line then stays unread for the next call). Returns nothing when no byte was stored;
// otherwise the stored bytes without leading and trailing spaces, tabs and carriage returns, as a
// view into `buffer`. An empty line and end of input both return nothing: `ended`, when given,
// tells them apart (and a read error from both). A last line without a newline returns its bytes
// with EndOfInput; the next call returns nothing with EndOfInput again.
std::optional<std::string_view> read_stdin_line(std::span<char> buffer, LineEnd* ended = nullptr);

// One read of standard input, of at most `max` bytes: what a pipe holds at once (a message piped
// in). A read that fails gives an empty text.
std::string read_stdin_once(size_t max);

// All of standard input, up to its end. Errors: StreamTooLong when it holds more than `max` bytes
// (nothing of it is returned); a read's error.
Result<std::string> read_stdin_all(size_t max);

}  // namespace vmr
