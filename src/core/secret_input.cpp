#include "core/secret_input.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/output.hpp"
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

void warn_secret_on_command_line(std::string_view what, std::string_view instead) {
  eprint(
      "Warning: {} on the command line can be read by every user of this machine (process "
      "list); {}\n",
      what, instead);
}

}  // namespace vmr
