// The console as the terminal application needs it: raw input for as long as the screen runs,
// the window's size, and SIGWINCH, SIGTSTP and SIGCONT turned into something poll can wait on.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/live_view.hpp"
#include "core/unique_fd.hpp"
#include "tui/state/tui_event.hpp"

namespace vmr::tui {

// The size of the terminal at `fd` (rows, columns and, where the terminal tells, pixels).
// Errors: that of the query (Unexpected when `fd` is not a terminal).
Result<WindowSize> query_window_size(int fd = STDOUT_FILENO);

// Raw input on the terminal while it lives: no line editing, echo, signal keys (Ctrl+C and
// Ctrl+Z arrive as keys), flow control (Ctrl+S, Ctrl+Q) or carriage-return translation, and
// reads return as soon as one byte is there. SIGPIPE is ignored meanwhile, so a terminal that
// goes away makes writes fail instead of ending the process. Everything is put back by
// restore(), by the destructor, and by SIGTERM, SIGHUP or SIGQUIT, which also write `leave` to
// the output descriptor before ending the process by that signal.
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

// Job control through a self-pipe: SIGTSTP writes kJobStop and SIGCONT kJobContinue for the input
// loop's poll, so that the main loop, not the handler, puts the terminal back before it stops and
// takes it again after. The handler also records which of the two came last, so that a stop
// overtaken by a continue is not carried out. One at a time; the previous handlers come back when
// it is destroyed.
class JobControlSignals {
 public:
  static constexpr char kJobStop = 'T';
  static constexpr char kJobContinue = 'C';

  JobControlSignals() = default;
  ~JobControlSignals();
  JobControlSignals(const JobControlSignals&) = delete;
  JobControlSignals& operator=(const JobControlSignals&) = delete;

  // Errors: those of creating the pipe or installing the handlers (Unexpected).
  Result<void> install();
  int read_fd() const { return read_.get(); }
  // Stops the process as SIGTSTP does by default and returns once it is continued; the handler
  // is back in place afterwards.
  void stop_process();
  // Sends SIGTSTP to the process group, as the terminal's suspend key (Ctrl+Z) does when input is
  // not raw.
  static void stop_group();
  // The last job-control signal that came: kJobStop, kJobContinue, or 0 before any.
  static char last_signal();

 private:
  UniqueFd read_;
  UniqueFd write_;
  bool installed_ = false;
  struct sigaction old_stop_ = {};
  struct sigaction old_continue_ = {};
};

}  // namespace vmr::tui
