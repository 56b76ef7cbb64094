#include "core/secret_input.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/crypto.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/terminal_echo.hpp"

namespace vmr {

std::string read_secret_line(std::string_view prompt) {
  if (::isatty(STDIN_FILENO) == 1) stderr_write(prompt);
  const ScopedEchoOff quiet(STDIN_FILENO);
  // Reserved once, so the secret never moves and leaves a copy behind.
  std::string line;
  line.reserve(kSecretLineMax);
  char c = 0;
  while (line.size() < kSecretLineMax) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || c == '\n') break;
    line.push_back(c);
  }
  // The line feed typed was not echoed either.
  if (quiet.active()) stderr_write("\n");
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

SecretText::~SecretText() { secure_wipe(buffer_.data(), buffer_.size()); }

namespace {

// Whether a whole line waits on the terminal at `fd` (in its line mode, a line is readable only
// once its line feed has come).
bool line_waiting(int fd) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

}  // namespace

SecretText read_secret_text() {
  SecretText out;
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  const ScopedEchoOff quiet(STDIN_FILENO);
  std::vector<char>& buffer = out.buffer_;
  size_t& size = out.size_;
  while (size < buffer.size()) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data() + size, buffer.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
    // A terminal hands over a line per read: the secret is the line typed and the lines of a
    // paste already waiting behind it.
    if (terminal && buffer[size - 1] == '\n' && !line_waiting(STDIN_FILENO)) break;
  }
  // What is left on the terminal (the unfinished tail of a paste) never reaches the shell.
  if (terminal) (void)::tcflush(STDIN_FILENO, TCIFLUSH);
  // The line feed typed was not echoed either.
  if (quiet.active()) stderr_write("\n");
  if (size > kSecretTextMax) {
    out.too_long_ = true;
    size = 0;
  }
  const std::string_view text(buffer.data(), size);
  if (terminal) {
    for (size_t from = 0; from < text.size();) {
      const size_t end = std::min(text.find('\n', from), text.size());
      if (end - from >= kTerminalLineMax) out.line_cut_ = true;
      from = end + 1;
    }
  } else if (text.starts_with(kByteOrderMark)) {
    out.start_ = kByteOrderMark.size();
  }
  return out;
}

bool rest_of_input_holds_text() {
  if (::isatty(STDIN_FILENO) == 1) return false;
  std::array<char, 4096> piece{};
  bool text = false;
  while (true) {
    pollfd ready{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, kMoreInputWaitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t got = ::read(STDIN_FILENO, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = piece[static_cast<size_t>(i)];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text = true;
    }
  }
  // What followed may be another secret.
  secure_wipe(piece.data(), piece.size());
  return text;
}

void warn_secret_on_command_line(std::string_view what, std::string_view instead) {
  eprint(
      "Warning: {} on the command line can be read by every user of this machine (process "
      "list); {}\n",
      what, instead);
}

}  // namespace vmr
