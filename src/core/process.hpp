// Child processes: one runner for every outside program (curl, ssh, scp, qrencode, ...). The
// program is found by find_program (program_choice.hpp: absolute PATH entries only, never a place
// an agent's task may change) and started from an argument vector, never through a shell; its
// environment is vmr's own without the settings marked secret, unless the caller gives one, and
// during an agent's task only the variables own_child_environment allows. curl is always started
// with -q first, so that it reads no configuration file (.curlrc), wherever one lies.
// Standard output and standard error are drained together, each up to a cap, or standard output is
// handed piece by piece to a consumer as it arrives; standard input comes from a given buffer or
// /dev/null. A child never outlives the program: it is killed when the thread that
// started it ends (so when the program dies, however it dies), and a run may carry a time limit.
// A child may also lead a process group of its own, so that whatever it starts is killed with it,
// or run under a collector that finds and kills everything it starts, wherever that went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/program_choice.hpp"
#include "core/unique_fd.hpp"

namespace vmr {

struct ChildOptions {
  // Bytes fed to the child's standard input, which is then closed; /dev/null when absent.
  std::optional<std::string_view> stdin_data;
  size_t max_stdout = 50 * 1024 * 1024;
  size_t max_stderr = 50 * 1024 * 1024;
  // The child's whole environment ("NAME=value" entries); when absent, the parent's without the
  // settings marked secret (child_environment). Either way, during an agent's task, only the
  // variables own_child_environment allows (from the child's `cwd`), and its PATH and loader
  // variables keep only the entries child_search_environment keeps.
  std::optional<std::vector<std::string>> env;
  // The child is a command of an agent's task run without its sandbox, and `env` is that
  // command's own (the shell's list, which the user chose): only its PATH and loader variables are
  // cleaned (child_search_environment), not cut to the allow-list of vmr's own children.
  bool task_command = false;
  // Working directory of the child; the parent's when absent.
  std::optional<std::string> cwd;
  // Longest run in milliseconds, counted from the start: past it the child is killed (SIGKILL) and
  // reaped, and the result has timed_out set. No limit when absent.
  std::optional<uint64_t> time_limit_ms;
  // When set, standard output is not captured: each piece read from the pipe is handed to this
  // function in order (the view lives only for the call), ChildResult::out stays empty and
  // max_stdout does not apply. An error from it ends the run at once: the child is killed and
  // reaped, and run_child returns that error.
  std::function<Result<void>(std::string_view)> stdout_sink;
  // The same for standard error: ChildResult::err stays empty and max_stderr does not apply.
  std::function<Result<void>(std::string_view)> stderr_sink;
  // When set, asked every kStopCheckMs while the child's streams are drained (and whenever output
  // arrives): true ends the run at once, as a sink's refusal does: the child is killed and reaped,
  // and run_child returns EndOfStream. For a run that a closing application must not wait for.
  // The stop of the calling thread's ThreadStopScope (thread_stop.hpp) is watched the same way,
  // and either one already set starts no child at all.
  std::function<bool()> stop_requested;
  // When set, the child leads a new process group, and the run kills that whole group (SIGKILL)
  // wherever it would kill the child: at the time limit, past a stream's cap, at a sink's refusal.
  // Whatever is left of the group once the child itself has ended is killed too, so nothing the
  // child started outlives the run unless it left the group (setsid). A background process that
  // keeps the child's output open holds the run until the time limit, which then times it out.
  bool new_process_group = false;
  // When set, the child runs under a collector: a helper process that the run starts for it and
  // that is a child subreaper (PR_SET_CHILD_SUBREAPER), so that every process the child starts
  // stays under it even once its own parent has ended, also one that left the child's process
  // group or session (setsid, a double fork). Wherever the run would kill the child, and once the
  // child has ended, the collector kills every process under it (SIGKILL), reaps them and only
  // then ends; the run waits for that. A background process that keeps the child's output open
  // therefore ends with the child. ChildResult::descendants_collected says whether it held.
  // May be combined with new_process_group (the collector then leads the group).
  bool collect_descendants = false;
  // Descriptors of this process that the child gets as 3, 4, ... in this order (at most
  // kMaxInheritedFds; memory_file gives such ones): what its command line tells it to read.
  // Every other descriptor of the program is closed at exec, as ever.
  std::vector<int> inherited_fds;
};

// Descriptors past the standard three that a child may be given (ChildOptions::inherited_fds,
// StartedChild::Options::inherited_fds).
inline constexpr size_t kMaxInheritedFds = 8;

// How often ChildOptions::stop_requested is asked while nothing arrives.
inline constexpr int kStopCheckMs = 100;

// Free capacity that every captured stream keeps behind its text, so that a parser which reads a
// little past the end of its input can work on it in place.
inline constexpr size_t kChildOutputSpare = 64;

struct ChildResult {
  enum class Ending { Exited, Signaled, Stopped, Unknown };
  Ending ending = Ending::Unknown;
  int code = 0;            // exit status, signal number, or the raw wait status for Unknown
  std::string out;         // capacity() - size() >= kChildOutputSpare
  std::string err;         // likewise
  bool timed_out = false;  // killed at the time limit; ending is then Signaled with SIGKILL
  // With collect_descendants: every process the child started was found and killed before the
  // run ended. False when the collector could not become a subreaper, could not list the
  // processes (/proc), or was ended before it could tell.
  bool descendants_collected = false;

  bool exited_ok() const { return ending == Ending::Exited && code == 0; }
};

// A descriptor open for reading at the start of a copy of `data` that lives only in memory and
// cannot be changed: close-on-exec and above standard error, for ChildOptions::inherited_fds (a
// file a child reads, such as one bubblewrap binds into its sandbox). Errors: the system's.
Result<UniqueFd> memory_file(std::string_view data);

// Runs `argv[0]` (found by find_program) with the other arguments and waits for it. Errors: the
// start failure mapped from errno (FileNotFound when find_program finds none, AccessDenied, ...),
// StdoutStreamTooLong or StderrStreamTooLong when a stream passes its cap, the error of
// stdout_sink, or EndOfStream when stop_requested or the thread's stop scope said so (the child is
// then killed and reaped, or was never started), InvalidArgument for inherited_fds beyond their
// bounds. Safe to call from several threads at once.
Result<ChildResult> run_child(std::span<const std::string> argv, const ChildOptions& options = {});

// A child started without waiting for it (a browser that serves the program while it runs). Its
// standard streams are /dev/null; it may be given more descriptors, as 3, 4, ... It is killed
// (SIGKILL, its whole group when it leads one) and reaped when the handle is destroyed or ended,
// and, as every child, when the thread that started it ends. Move-only; one thread at a time.
class StartedChild {
 public:
  struct Options {
    std::optional<std::vector<std::string>> env;  // as in ChildOptions
    // Lead a new process group, so that whatever the child starts is killed with it.
    bool new_process_group = false;
    // Descriptors of this process that the child gets as 3, 4, ... in this order (at most
    // kMaxInheritedFds), open across its exec; nothing else of the program's is.
    std::vector<int> inherited_fds;
  };

  // Starts `argv[0]` with the other arguments and returns once it has reached exec. Errors: the
  // start failure mapped from errno, as for run_child; InvalidArgument for more than
  // kMaxInheritedFds descriptors.
  static Result<StartedChild> start(std::span<const std::string> argv, const Options& options);

  StartedChild(StartedChild&& other) noexcept;
  StartedChild& operator=(StartedChild&& other) noexcept;
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;
  ~StartedChild() { end(); }

  // The child's process id while it is held; -1 once ended.
  int pid() const { return pid_; }
  // Kills and reaps the child now; nothing when it was already ended.
  void end();

 private:
  StartedChild(int pid, bool group) : pid_(pid), group_(group) {}
  int pid_ = -1;
  bool group_ = false;
};

// Runs a child, captures and discards its output (10,240 bytes per stream at most) and returns its
// exit code; 1 when it could not start, wrote too much or did not exit normally.
uint8_t run_child_status(std::span<const std::string> argv);

// Runs a child with a 4,096-byte cap per stream and returns its standard output when it exited
// with status 0; nothing otherwise.
std::optional<std::string> run_child_capture(std::span<const std::string> argv);

}  // namespace vmr
