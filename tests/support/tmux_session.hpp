// Runs the built `vmr` inside a real terminal: a tmux pane of a fixed size, on a tmux server of
// this test process's own (a private socket, so parallel test binaries never meet), with a
// temporary HOME and standard error going to a file. Keys go in as tmux names them, as literal
// text or as raw bytes (mouse reports); the screen comes back as text, with or without its
// colours. When vmr ends the pane stays as vmr left it, so a test can still read whether the
// alternate screen was left and the cursor shown again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::testing {

struct TmuxRunOptions {
  std::vector<std::string> args;  // vmr's arguments
  // Over vmr_environment's (PATH, a temporary HOME, ...) with VELMOR_WAIT_SCALE=1 unless given
  // here; a HOME given here is used instead of a fresh one.
  std::map<std::string, std::string> env;
  uint16_t cols = 80;
  uint16_t rows = 24;
  // vmr runs as a job of a shell with job control, in a process group of its own: once stopped
  // it gives the terminal to that shell, which reads one line from it (type "fg" and Enter) and
  // continues the job in the foreground, up to eight times.
  bool job_control = false;
  // Once vmr has ended, the pane's shell reads one line from the terminal in line mode, as a
  // shell's prompt would, and keeps it (TmuxSession::shell_line): whatever the terminal still
  // held or sent after vmr's end comes before what is typed then.
  bool read_line_after = false;
};

// The environment of a `vmr tui -n devnet` that reads its chain from `rpc_url` and reaches
// nothing else: its PubSub and relay endpoints refuse at once.
std::map<std::string, std::string> tui_devnet_environment(const std::string& rpc_url);

// The text of a paste that holds the paste's own end marker, as an attacker would craft it for a
// terminal that passes the marker through (tmux 3.3a does): `pasted`, the end marker, `typed`
// (which the program then reads as typed keys), 2,000 empty pastes as padding, and `answer`,
// also read as typed.
std::string paste_with_its_end_marker(std::string_view pasted, std::string_view typed,
                                      std::string_view answer);

class TmuxSession {
 public:
  // Whether a tmux program can be run; a test without it skips itself.
  static bool available();

  // Starts vmr in a new detached session. Throws std::runtime_error when tmux refuses.
  explicit TmuxSession(const TmuxRunOptions& options);
  // Kills the session and whatever still runs in it.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names, one after the other: "q", "C-c", "Enter", "Escape", "Tab", "Up", ...
  void keys(std::initializer_list<std::string_view> names);
  // `text` typed as it stands, no key names looked up.
  void literal(std::string_view text);
  // `bytes` written to vmr's terminal input unchanged (a mouse report, a terminal answer).
  void raw(std::string_view bytes);
  // `text` pasted as a terminal pastes it: bracketed when vmr asked for that (unless
  // `bracketed` is false, as a terminal without bracketed paste sends it), line feeds kept.
  void paste(std::string_view text, bool bracketed = true);
  // The bytes the tmux server has written so far: into its panes' terminals, and its short
  // replies to the tmux commands of this process (its panes show on no client). A paste of n bytes
  // and the keys after it have reached vmr's terminal whole once this has grown by as many since
  // before the paste (by a few more with tmux's replies and a bracketed paste's markers), however
  // long tmux took to deliver them as vmr read.
  uint64_t server_bytes_written() const;
  // Waits, looking every millisecond, until server_bytes_written() has grown by `bytes` since it
  // was `before`: when it saw that (the system clock, as exit_time() reads it), none at the
  // deadline.
  std::optional<std::chrono::system_clock::time_point> wait_for_server_writes(
      uint64_t before, uint64_t bytes, std::chrono::milliseconds deadline) const;
  // Resizes the window; vmr gets SIGWINCH.
  void resize(uint16_t cols, uint16_t rows);
  // Sends `signal` to vmr's process group, as `kill -SIG -<pgid>` does (a job of a shell with
  // job control, see TmuxRunOptions). Throws std::runtime_error when vmr is not running.
  void signal_job(int signal);
  // Sends `signal` to vmr alone, as `kill -SIG <pid>` does: the run's time limit, which shares
  // vmr's job, is left out, so the shell sees the job stop only when vmr stops.
  void signal_vmr(int signal);
  // Sends each of `signals` to vmr alone, back to back: vmr is looked up once, before the first.
  void signal_vmr_burst(const std::vector<int>& signals);
  // Whether vmr is stopped (by a signal) now.
  bool vmr_stopped() const;
  // The settings of the pane's terminal as `stty -a` prints them.
  std::string terminal_settings() const;

  // The visible screen, one line per row, without colours.
  std::string screen() const;
  // The same with its colours and attributes as escape sequences.
  std::string screen_with_colours() const;
  // Waits until the visible screen holds `text`; false at the deadline.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds deadline);
  // `name` held down as a keyboard repeats it: the press, the first repeat `first_repeat` after
  // it, then the others every `interval` until `repeats` have come. One tmux command list whose
  // waits the tmux server keeps itself (run-shell -d), so each key reaches vmr in a write of its
  // own at the keyboard's pace, however slowly this process is scheduled.
  void held_key(std::string_view name, std::chrono::milliseconds first_repeat, int repeats,
                std::chrono::milliseconds interval = std::chrono::milliseconds(33));
  // Keys typed as a person answers a question of money: after a pause (kConfirmPause) in which
  // nothing else is typed, so the program takes them as typed on their own.
  void keys_after_a_pause(std::initializer_list<std::string_view> names);
  static constexpr std::chrono::milliseconds kConfirmPause{500};
  // Waits until vmr has ended; its exit status (128 + signal for a signal), none at the deadline.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);
  // When vmr ended, as the pane's shell read the clock right after it: none before wait_for_exit
  // has seen the end.
  std::optional<std::chrono::system_clock::time_point> exit_time() const { return exit_time_; }
  // Waits, looking every 5 ms, until vmr has left the alternate screen; false at the deadline.
  bool wait_for_primary_screen(std::chrono::milliseconds deadline);
  // With TmuxRunOptions::read_line_after: the line the shell read after vmr's end (type it, then
  // "Enter"), its bytes as they came; none at the deadline.
  std::optional<std::string> shell_line(std::chrono::milliseconds deadline);

  // How a quit went: the time from the Ctrl+C to vmr's end, measured from just before the key is
  // sent to the end as the pane's shell recorded it (not when this harness looked), and the exit
  // status (none when vmr did not end within the deadline).
  struct QuitTimes {
    std::chrono::milliseconds to_exit{0};
    std::optional<int> status;
  };
  // Types Ctrl+C and times what follows, waiting up to `deadline` for the end.
  QuitTimes quit_with_ctrl_c(std::chrono::milliseconds deadline);

  // The terminal's state as vmr has left it so far.
  bool alternate_screen() const;
  bool cursor_visible() const;
  bool mouse_reporting() const;

  // What vmr has written to standard error so far.
  std::string stderr_text() const;
  const std::string& home() const { return home_; }

 private:
  std::string format(std::string_view spec) const;  // `display-message -p` of the pane
  // vmr's process id, found among the pane's descendants. Throws std::runtime_error when vmr is
  // not running.
  pid_t vmr_pid() const;

  std::string name_;
  std::string home_;
  std::string stderr_path_;
  std::string status_path_;
  std::string line_path_;  // the line read after vmr's end
  std::optional<std::chrono::system_clock::time_point> exit_time_;
};

}  // namespace vmr::testing
