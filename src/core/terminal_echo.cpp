/*
 * Clears a terminal's echo flags on construction and writes the saved settings back on
 * destruction, provided the change had succeeded.
 */
#include "core/terminal_echo.hpp"

#include <unistd.h>

namespace vmr {

ScopedEchoOff::ScopedEchoOff(int fd) : fd_(fd) {
  if (::isatty(fd_) != 1 || ::tcgetattr(fd_, &saved_) != 0) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
}

ScopedEchoOff::~ScopedEchoOff() {
  if (active_) (void)::tcsetattr(fd_, TCSANOW, &saved_);
}

}  // namespace vmr
