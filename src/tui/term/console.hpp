// The console as the terminal application needs it: raw input for as long as it runs, the
// window's size, and SIGWINCH, the job-control signals and the signals that end the program
// turned into something poll can wait on.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/live_view.hpp"
#include "core/unique_fd.hpp"
#include "tui/state/start_thread.hpp"
#include "tui/state/tui_event.hpp"

namespace vmr::tui {

// The size of the terminal at `fd` (rows, columns and, where the terminal tells, pixels).
// Errors: that of the query (Unexpected when `fd` is not a terminal).
Result<WindowSize> query_window_size(int fd = STDOUT_FILENO);

// Raw input on the terminal while it lives: no line editing, echo, signal keys (Ctrl+C and
// Ctrl+Z arrive as keys), flow control (Ctrl+S, Ctrl+Q) or carriage-return translation, and
// reads return as soon as one byte is there. SIGPIPE is ignored meanwhile, so a terminal that
// goes away makes writes fail instead of ending the process. Everything is put back by
// restore(), by the destructor, and by SIGTERM, SIGHUP or SIGQUIT should one of them reach a
// thread that does not block it (TerminalSignals takes them through the input loop), which also
// write `leave` to the output descriptor before ending the process by that signal.
class RawConsole {
 public:
  RawConsole() = default;
  ~RawConsole() { restore(); }
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

  // Switches `in_fd` to raw input. A descriptor that is not a terminal is left as it is
  // (is_raw() stays false). `leave` must outlive the console (a literal). One console at a
  // time. Errors: Unexpected when the terminal's settings cannot be read or set.
  Result<void> enter(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO,
                     std::string_view leave = {});
  // What those signals write from now on (the screen's way out once it is up); a literal.
  void set_leave(std::string_view leave);
  // Puts back the settings and signal handlers found by enter(); again is harmless.
  void restore();
  bool is_raw() const { return raw_; }
  // For a stop: the settings found by enter() are put back, the rest stays; resume() switches
  // the terminal to raw input again. Both do nothing on a descriptor that is not a terminal.
  void suspend();
  void resume();

 private:
  bool entered_ = false;
  bool raw_ = false;
  int in_fd_ = -1;
  int out_fd_ = -1;
  termios saved_{};
  termios raw_settings_{};
  struct sigaction old_pipe_ = {};
  std::optional<TerminalSignalGuard> ending_;
};

// SIGWINCH through a self-pipe: the handler writes a byte that the input loop's poll sees.
// One at a time; the previous handler comes back when it is destroyed.
class ResizeSignal {
 public:
  ResizeSignal() = default;
  ~ResizeSignal();
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;

  // Errors: those of creating the pipe or installing the handler (Unexpected).
  Result<void> install();
  // The end to poll (or -1 before install).
  int read_fd() const { return read_.get(); }

 private:
  UniqueFd read_;
  UniqueFd write_;
  bool installed_ = false;
  struct sigaction old_winch_ = {};
};

// Empties the self-pipe at `fd`; true when any signal had arrived.
bool drain_resize_pipe(int fd);

// The signals the application takes through its input loop rather than by handlers: SIGTSTP and
// SIGCONT, and SIGINT, SIGTERM, SIGHUP and SIGQUIT, which end it. install() blocks them on the
// calling thread, which must be the one every other thread of the application is started from
// (a new thread inherits its creator's mask), so that none of them ever runs a handler or takes
// its default action on some thread unawares; the input loop polls a signal descriptor for them
// (take_terminal_signal). A stop is left pending until the main loop has put the terminal back
// (stop_if_still_pending), so the kernel's own rule decides whether it still stops: a SIGCONT
// discards a pending stop and a stop a pending SIGCONT, and a burst of both ends in the state of
// its last signal with no window between a look and the stop. One at a time; destroying it puts
// the mask and SIGTSTP's action back.
class TerminalSignals {
 public:
  TerminalSignals() = default;
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Errors: those of blocking the signals or opening the descriptors (Unexpected).
  Result<void> install();
  // Readable while one of the signals is pending.
  int fd() const { return signals_.get(); }
  // Readable after wake(): the input loop then looks at the signals again (after a stop it handed
  // on was dealt with) and at its stop flag.
  int wake_fd() const { return wake_.get(); }
  void wake() const;
  // Sends SIGTSTP to the process group, as the terminal's suspend key (Ctrl+Z) does when input is
  // not raw.
  static void stop_group();

 private:
  UniqueFd signals_;
  UniqueFd wake_;
  bool installed_ = false;
  sigset_t before_{};
  struct sigaction old_stop_ = {};
};

// Of the signals TerminalSignals takes, pending for the calling thread or the process: an ending
// signal, else SIGCONT, each taken off; else SIGTSTP, left pending; else 0. The calling thread
// must block them.
int take_terminal_signal();

// Empties the wake descriptor of TerminalSignals.
void drain_wake(int fd);

// Whether a SIGTSTP is pending for the process (or the calling thread).
bool stop_pending();

// Stops the process as SIGTSTP's default action does if a SIGTSTP is still pending, and returns
// once it is continued; at once when none is (a SIGCONT since has discarded it). The calling
// thread must block the signals; they are blocked again on return.
void stop_if_still_pending();

// Ends the process by `signal`'s default action (an ending signal, once the terminal is back).
[[noreturn]] void end_by_signal(int signal);

}  // namespace vmr::tui
