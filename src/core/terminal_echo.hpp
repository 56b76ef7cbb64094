// Keeps what is typed on a terminal off the screen while a secret (a recovery phrase) is read.
#pragma once

#include <termios.h>

namespace vmr {

// Turns off the echo of the terminal at `fd` for as long as it lives, and restores the settings it
// found when destroyed. On anything but a terminal (a pipe, a file) it does nothing, so piped input
// is read exactly as before. `fd` must stay open while this object lives.
class ScopedEchoOff {
 public:
  explicit ScopedEchoOff(int fd);
  ~ScopedEchoOff();
  ScopedEchoOff(const ScopedEchoOff&) = delete;
  ScopedEchoOff& operator=(const ScopedEchoOff&) = delete;

  // Whether the echo was turned off (so the line feed the user typed was not shown either).
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};  // the settings to restore, when active
};

}  // namespace vmr
