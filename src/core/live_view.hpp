// A view redrawn in place on the terminal's alternate screen (`pool candles --live`, `ops
// --watch`) runs until the user interrupts it. This guard puts the terminal back when SIGINT or
// SIGTERM arrives: it writes the view's leave sequence and then ends the process by that same
// signal, so its parent sees the usual status.
#pragma once

#include <signal.h>

#include <string_view>

namespace vmr {

// Installs the handler for SIGINT and SIGTERM for its lifetime and puts the previous handlers
// back when destroyed. The handler writes `leave` straight to `fd` (no lock: it runs on whatever
// the main thread was doing, possibly holding the output lock). `leave` must outlive the guard (a
// literal); one guard at a time.
class LiveSignalGuard {
 public:
  LiveSignalGuard(int fd, std::string_view leave);
  ~LiveSignalGuard();
  LiveSignalGuard(const LiveSignalGuard&) = delete;
  LiveSignalGuard& operator=(const LiveSignalGuard&) = delete;

 private:
  struct sigaction old_int_ = {};
  struct sigaction old_term_ = {};
};

}  // namespace vmr
