#include "core/console.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vmr {

Result<void> StringWriter::write(std::string_view bytes) {
  out_.append(bytes);
  return {};
}

Result<void> FixedBufferWriter::write(std::string_view bytes) {
  if (bytes.size() > buffer_.size() - used_) return fail(Error::NoSpaceLeft);
  if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> LockedStderrWriter::write(std::string_view bytes) {
  lock_.write(bytes);
  return {};
}

void print_newline() { stderr_write("\n"); }
void print_text(std::string_view text) { stderr_write(text); }

void print_line(std::string_view text) {
  StderrLock lock;
  lock.write(text);
  lock.write("\n");
}

void print_three_spaces() { stderr_write("   "); }

Result<void> write_newline(Writer& w) { return w.write("\n"); }
Result<void> write_space(Writer& w) { return w.write(" "); }

Result<void> write_space_and_text(Writer& w, std::string_view text) {
  if (auto r = w.write(" "); !r) return r;
  return w.write(text);
}

Result<void> write_amount_line(Writer& w, std::string_view label, double value, uint64_t raw) {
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

std::optional<std::string_view> read_stdin_line(std::span<char> buffer) {
  size_t len = 0;
  while (len < buffer.size()) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    buffer[len++] = c;
  }
  if (len == 0) return std::nullopt;
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  size_t begin = 0;
  size_t end = len;
  while (begin < end && is_blank(buffer[begin])) ++begin;
  while (end > begin && is_blank(buffer[end - 1])) --end;
  return std::string_view(buffer.data() + begin, end - begin);
}

}  // namespace vmr
