/*
 * Sends messages to standard error, writes short pieces to a caller's Writer, and reads standard
 * input. A formatted message goes out in a single eprint or stderr_write call, while the Writer
 * routines may make several writes, return at the first that fails and do not undo the earlier
 * ones. The input routines call read(2) directly and keep no buffer between calls, so bytes that
 * one call leaves unread are there for the next, whichever routine makes it.
 */
#include "core/console.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/settings.hpp"

namespace vmr {

void print_newline() { stderr_write("\n"); }
void print_text(std::string_view text) { stderr_write(text); }

void print_line(std::string_view text) {
  // Held across both writes, so that no other holder of the lock can put its message between the
  // text and its newline.
  StderrLock lock;
  lock.write(text);
  lock.write("\n");
}

void print_three_spaces() { stderr_write("   "); }

void print_field(std::string_view label, size_t width, std::string_view value) {
  eprint("{:<{}}{}\n", label, width, value);
}

void print_field(std::string_view label, size_t width, uint64_t value) {
  eprint("{:<{}}{}\n", label, width, value);
}

void print_preview_end(bool dry_run, size_t mode_width) {
  if (dry_run) print_field("Mode:", mode_width, "DRY RUN");
  print_newline();
}

void print_filled(std::string_view text, std::initializer_list<Placeholder> values) {
  // One pass from left to right: a value is appended and not scanned again, so a value that itself
  // contains a placeholder's name is printed as it stands.
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Placeholder* hit = nullptr;
    for (const Placeholder& p : values) {
      // An empty name would match everywhere and advance `i` by zero, looping forever. The first
      // match in list order wins, which matters when one name begins another.
      if (!p.name.empty() && text.substr(i).starts_with(p.name)) {
        hit = &p;
        break;
      }
    }
    if (hit != nullptr) {
      out += hit->value;
      i += hit->name.size();
    } else {
      out += text[i++];
    }
  }
  stderr_write(out);
}

void print_with_error(std::string_view text, Error error) {
  const std::string name = fmt::format("error.{}", error_name(error));
  print_filled(text, {{"{error}", name}});
}

void print_unknown_option(std::string_view option) {
  eprint("Unknown option: {}\n", shown_word(option));
}

void print_error_fetching_account(Error e) {
  eprint("Error fetching account: error.{}\n", error_name(e));
}

void print_no_binary_path() { stderr_write("Error: could not determine binary path\n"); }

void print_invalid_amount(std::string_view text) {
  eprint("Invalid amount: {}\n", shown_word(text));
}

void print_error_invalid_amount_quoted(std::string_view text) {
  eprint("Error: Invalid amount '{}'\n", shown_word(text));
}

void print_progress_label(std::string_view label) { eprint("{}...\n", label); }

Result<void> print_error_cannot_be_zero(uint64_t value, std::string_view name) {
  if (value != 0) return {};
  eprint("Error: {} cannot be zero\n", name);
  return fail(Error::ZeroAmount);
}

void print_keypair_load_error(Error e) {
  eprint("Error loading keypair: error.{}\n", error_name(e));
}

void print_no_keypair_specified() {
  stderr_write("Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR\n");
}

void print_invalid_priority_fee() { stderr_write("Error: Invalid priority fee\n"); }

Result<void> write_newline(Writer& w) { return w.write("\n"); }
Result<void> write_space(Writer& w) { return w.write(" "); }

Result<void> write_space_and_text(Writer& w, std::string_view text) {
  if (auto r = w.write(" "); !r) return r;
  return w.write(text);
}

Result<void> write_amount_line(Writer& w, std::string_view label, double value, uint64_t raw) {
  // `raw` is printed as an integer and not derived from `value`, because a double cannot hold
  // every 64-bit count exactly.
  return w.write(fmt::format("  {}: {:.6f} ({} raw)\n", label, value, raw));
}

Result<void> write_invalid_pool_address(Writer& w, std::string_view text) {
  if (auto r = w.write("Invalid pool address: "); !r) return r;
  return w.write(text);
}

Result<void> write_invalid_wallet_address(Writer& w, std::string_view text) {
  if (auto r = w.write("Invalid wallet address: "); !r) return r;
  return w.write(text);
}

Result<void> write_quoted_text(Writer& w, std::string_view text) {
  if (auto r = w.write("\""); !r) return r;
  if (auto r = w.write(text); !r) return r;
  return w.write("\"");
}

std::optional<std::string_view> read_stdin_line(std::span<char> buffer, LineEnd* ended) {
  size_t len = 0;
  // Full is what remains when the loop ends by its own condition; an empty buffer gives it without
  // any read.
  LineEnd stop = LineEnd::Full;
  while (len < buffer.size()) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      stop = LineEnd::ReadError;
      break;
    }
    if (n == 0) {
      stop = LineEnd::EndOfInput;
      break;
    }
    if (c == '\n') {
      stop = LineEnd::Newline;
      break;
    }
    buffer[len++] = c;
  }
  // Set before the early return below, since an empty result is where the caller needs it most.
  if (ended != nullptr) *ended = stop;
  if (len == 0) return std::nullopt;
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  // Trimming moves only the two bounds. Three blanks and a newline leave len at 3 and give an
  // empty view, not nullopt.
  size_t begin = 0;
  size_t end = len;
  while (begin < end && is_blank(buffer[begin])) ++begin;
  while (end > begin && is_blank(buffer[end - 1])) --end;
  return std::string_view(buffer.data() + begin, end - begin);
}

Result<std::string> read_stdin_all(size_t max) {
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    if (n == 0) return text;
    // Checked before appending, so `text` never grows past `max`. With max 5000, chunks of 4096
    // and 904 bytes fit, and one byte more fails.
    if (text.size() + static_cast<size_t>(n) > max) return fail(Error::StreamTooLong);
    text.append(chunk.data(), static_cast<size_t>(n));
  }
}

std::string read_stdin_once(size_t max) {
  std::string text(max, '\0');
  ssize_t n = 0;
  do {
    n = ::read(STDIN_FILENO, text.data(), max);
  } while (n < 0 && errno == EINTR);
  // Cuts the zero filler down to the bytes received; end of input and a failed read both leave an
  // empty string.
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

}  // namespace vmr
