// A view redrawn in place on the terminal's alternate screen (`pool candles --live`, `ops
// --watch`, the terminal application) runs until the user interrupts it. The guard here puts the
// terminal back when an ending signal arrives: it restores the terminal's saved settings (when it
// was given some), writes the view's leave sequence and then ends the process by that same
// signal, so its parent sees the usual status.
#pragma once

#include <signal.h>
#include <termios.h>

#include <initializer_list>
#include <string_view>

namespace vmr {

// Installs one handler for each of `signals` for its lifetime and puts the previous handlers back
// when destroyed. The handler writes `leave` straight to `fd` (no lock: it runs on whatever the
// main thread was doing, possibly holding the output lock) and, when `raw_fd` is a descriptor,
// first puts `saved` back on it. `leave` must outlive the guard (a literal). One guard at a time;
// a guard made while another lives takes over until it ends, then the other's work comes back.
class TerminalSignalGuard {
 public:
  TerminalSignalGuard(std::initializer_list<int> signals, int fd, std::string_view leave,
                      int raw_fd = -1, const termios& saved = {});
  ~TerminalSignalGuard();
  TerminalSignalGuard(const TerminalSignalGuard&) = delete;
  TerminalSignalGuard& operator=(const TerminalSignalGuard&) = delete;

 private:
  static constexpr int kMaxSignals = 4;
  int signals_[kMaxSignals] = {};
  struct sigaction old_[kMaxSignals] = {};
  int count_ = 0;
  // What the guard found in force when it came, put back when it goes.
  int outer_fd_ = -1;
  const char* outer_data_ = nullptr;
  size_t outer_size_ = 0;
  int outer_raw_fd_ = -1;
  termios outer_saved_{};
};

// The guard of a live view: SIGINT and SIGTERM.
class LiveSignalGuard {
 public:
  LiveSignalGuard(int fd, std::string_view leave) : guard_({SIGINT, SIGTERM}, fd, leave) {}

 private:
  TerminalSignalGuard guard_;
};

}  // namespace vmr
