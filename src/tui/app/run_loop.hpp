// The main thread of the terminal application while the screen runs: it owns the terminal, starts
// the console-input and ticker threads, then takes every event that is ready from the queue, acts
// on each and draws a whole new frame under the state lock, until a quit or an error; then it stops
// both threads and puts the terminal back exactly as it found it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.hpp"
#include "core/output.hpp"
#include "tui/keys/keys.hpp"
#include "tui/state/event_queue.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/term/capabilities.hpp"
#include "tui/term/console.hpp"
#include "tui/term/input.hpp"

namespace vmr::tui {

// The terminal the screen runs on.
struct TuiTerminal {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  // Where screen output goes instead of `output` (tests keep the screen in memory).
  Writer* sink = nullptr;
  // The window size to start with instead of asking the terminal at `output`.
  std::optional<WindowSize> size;
  // Runs once standard error goes to the event log, just before the screen comes up: start-up
  // hands the lines it still holds to the event log there (and then runs its caller's).
  std::function<void()> before_screen;
};

// What set-up switches on after the capability answers, and what the end switches off again.
struct SwitchedOn {
  bool keyboard_protocol = false;
  bool colour_scheme_reports = false;
};

// The bytes that switch on mouse reporting, bracketed paste and what the terminal answered that it
// supports (the keyboard protocol, colour-scheme reports).
std::string tui_switch_on_bytes(const SwitchedOn& on);
// The bytes that put the terminal back: cursor shown, attributes reset, everything set-up
// switched on switched off again, the colour overrides reset, the alternate screen cleared and
// left.
std::string tui_restore_bytes(const SwitchedOn& on);

// The terminal's input from the first line start-up prints to the end of the screen: raw input,
// SIGWINCH, the job-control signals and the signals that end the program (all taken through the
// input loop, TerminalSignals), and the console-input thread that feeds the event queue. Started
// on the thread that starts every other thread of the application, before any of them, so that
// each one blocks those signals.
class TerminalInput {
 public:
  // `seams` (the input clock keys are stamped with) must outlive it.
  TerminalInput(const TuiTerminal& terminal, const Seams& seams);
  // Stops the input thread and puts the console and the signals back.
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Raw input (a descriptor that is not a terminal is left as it is), the signals, the input
  // thread. Errors: Unexpected when the console cannot be switched, OutOfMemory or Unexpected
  // when the thread cannot start, those of the signals' descriptors.
  Result<void> start();
  // Ends the input thread (its stop flag, the queue stopped, a wake) and joins it; again is
  // harmless.
  void stop();

  TuiEventQueue& queue() { return queue_; }
  Capabilities& caps() { return caps_; }
  RawConsole& console() { return console_; }
  int resize_fd() const { return resize_.read_fd(); }

  // A SIGTSTP the input loop handed on. When it is still pending, `give_back` puts the screen
  // back, the console returns to line mode and the process stops until continued, then the
  // console takes raw input again; true. False, with nothing done, when a SIGCONT has overtaken
  // it. Either way the loop looks at the signals again.
  bool suspend(const std::function<void()>& give_back);
  // An ending signal: the console put back, then the process ended by it.
  [[noreturn]] void end(int signal);

 private:
  const TuiTerminal& terminal_;
  const Seams& seams_;
  RawConsole console_;
  ResizeSignal resize_;
  TerminalSignals signals_;
  TuiEventQueue queue_;
  Capabilities caps_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs the screen on `terminal` until the user quits (success) or the terminal fails (that error).
// Errors of set-up: Unexpected when the console cannot be switched or its size read,
// OutOfMemory when a thread cannot get its context; the terminal is then put back first.
Result<void> tui_run(UiState& ui, const TuiTerminal& terminal = {});
// The same on an input already started (start-up's, which watched the keys while it loaded);
// stopped when it returns. An ending signal taken meanwhile ends the process once the terminal is
// back.
Result<void> tui_run(UiState& ui, const TuiTerminal& terminal, TerminalInput& input);

// Carries out what a key asked of the terminal: true for a quit; for Ctrl+Z the stop the
// terminal's suspend key would send (the input loop then takes it as any SIGTSTP).
bool key_quits(KeyResult result);

// The ticker's running flag, with the wake-up that lets it stop without finishing its sleep.
class TickRunning {
 public:
  bool running() const;
  // Sleeps up to `period`; false once the flag has been cleared.
  bool sleep(std::chrono::milliseconds period);
  void stop();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = true;
};

inline constexpr std::chrono::milliseconds kTickPeriod{500};
// While input keeps coming (a paste, a key held down), the screen is drawn at most once in this
// long.
inline constexpr std::chrono::milliseconds kInputFrame{30};

// Every `period` while running: a tick event for the queue, dropped when the queue is full.
void tui_tick_thread(TuiEventQueue& queue, TickRunning& running,
                     std::chrono::milliseconds period = kTickPeriod);

// The console-input loop with the queue's blocking push as its sink; a failure of the loop is
// printed as "error: " and its name.
void tui_input_thread(const InputSources& sources, Capabilities& caps,
                      const std::atomic<bool>& stop, TuiEventQueue& queue);

}  // namespace vmr::tui
