#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "core/unique_fd.hpp"

extern char** environ;

namespace vmr {
namespace {

// A child that exits early must not kill us with SIGPIPE while we feed its standard input.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end = UniqueFd(p[0]);
  write_end = UniqueFd(p[1]);
  return true;
}

// The file to execute for `name`, searched as execvp does: a name holding '/' is taken as it is,
// any other through the directories of PATH (/bin:/usr/bin when unset; an empty entry is the
// current directory). Resolved before vfork, since the child may only make
// async-signal-safe calls. Errors: FileNotFound, or AccessDenied when only files that cannot be
// executed were found.
Result<std::string> find_program(const std::string& name) {
  if (name.empty()) return fail(Error::FileNotFound);
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  bool denied = false;
  while (true) {
    const size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) return candidate;
      denied = true;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fail(denied ? Error::AccessDenied : Error::FileNotFound);
}

// What the child does between vfork and exec. It runs on the parent's memory while the parent
// waits, so it makes only async-signal-safe calls and writes nothing but its own locals (and
// errno).
struct ChildSetup {
  const char* path;
  char** argv;
  char** envp;
  const char* cwd;  // nullptr: keep the parent's
  int stdin_fd;     // -1: /dev/null
  int stdout_fd;
  int stderr_fd;
  int report_fd;  // close-on-exec pipe that receives errno when the start fails
  pid_t parent;
  bool new_group;  // lead a process group of its own
};

[[noreturn]] void child_fail(int report_fd) {
  int err = errno;
  while (::write(report_fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Moves `fd` to `target` without the close-on-exec flag.
bool place_fd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

[[noreturn]] void run_in_child(const ChildSetup& c) {
  // Killed with its parent thread, and so with the program; a parent that died before this
  // line is caught by the check after it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != c.parent) ::_exit(127);
  if (c.new_group && ::setpgid(0, 0) != 0) child_fail(c.report_fd);

  // Every signal is blocked here (the parent blocked them around vfork). The program's handlers
  // must not run on the parent's memory, so they go back to the default before signals are let
  // through; SIGPIPE, which the parent ignores, does too. The child's dispositions are its own.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now;
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (sig == SIGPIPE || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)) {
      ::sigaction(sig, &dfl, nullptr);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int in = c.stdin_fd;
  if (in < 0 && (in = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) child_fail(c.report_fd);
  // Sources lifted above 2 first, so that placing one cannot overwrite another.
  int fds[3] = {in, c.stdout_fd, c.stderr_fd};
  for (int& fd : fds) {
    if (fd <= STDERR_FILENO && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0) {
      child_fail(c.report_fd);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (!place_fd(fds[target], target)) child_fail(c.report_fd);
  }
  if (c.cwd != nullptr && ::chdir(c.cwd) != 0) child_fail(c.report_fd);
  ::execve(c.path, c.argv, c.envp);
  child_fail(c.report_fd);
}

// The errno the child reported before exec, or 0 once exec closed the pipe.
int read_start_error(int fd) {
  int err = 0;
  ssize_t got;
  while ((got = ::read(fd, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

ChildResult::Ending ending_of(int status, int& code) {
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status);
    return ChildResult::Ending::Exited;
  }
  if (WIFSIGNALED(status)) {
    code = WTERMSIG(status);
    return ChildResult::Ending::Signaled;
  }
  if (WIFSTOPPED(status)) {
    code = WSTOPSIG(status);
    return ChildResult::Ending::Stopped;
  }
  code = status;
  return ChildResult::Ending::Unknown;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// Kills the child, or its whole process group when it leads one. The child is not reaped yet,
// so its pid, which also names the group, cannot have passed to another process.
void kill_child(pid_t pid, bool group) { ::kill(group ? -pid : pid, SIGKILL); }

// Whether the child has ended, without reaping it; `block` waits until it has.
bool child_ended(pid_t pid, bool block) {
  while (true) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // not our child any more: nothing left to wait for
  }
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Milliseconds left before `deadline` for poll: -1 without one, 0 once it has passed.
int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60'000));
}

// Waits for the child to end until `deadline`, without reaping it: false when the deadline
// passed first. A child may close its streams and still run. The child's pidfd wakes us the
// moment it ends; without pidfd support, the wait polls in short steps.
bool await_child_end(pid_t pid, const Deadline& deadline) {
  if (!deadline) return child_ended(pid, true);
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  int step_ms = 1;
  while (true) {
    if (child_ended(pid, false)) return true;
    const int left = poll_timeout(deadline);
    if (left == 0) return false;
    if (pidfd.get() >= 0) {
      pollfd p = {pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, left);
    } else {
      ::poll(nullptr, 0, std::min(left, step_ms));
      step_ms = std::min(step_ms * 2, 50);
    }
  }
}

// Pipe size asked for the child's standard output.
constexpr int kPipeSize = 1 << 20;
// Capture buffers start at kFirstCapture bytes and double up to kLargeCapture; past that they
// take the whole cap at once. Pages of the reservation that no byte reaches are never touched,
// and a large stream is then neither copied again nor faulted in twice.
constexpr size_t kFirstCapture = 64 * 1024;
constexpr size_t kLargeCapture = 1024 * 1024;

// One read from `fd` straight into the free capacity of `sink`, so that a reply of many
// megabytes goes through no bounce buffer and is reallocated only a few times. At least
// kChildOutputSpare bytes of capacity stay free behind the text. Gives false at the end of the
// stream (or on a read error), true when bytes arrived or the read was interrupted; Unexpected
// when the text would pass `cap` bytes.
Result<bool> read_into(int fd, std::string& sink, size_t cap) {
  const size_t used = sink.size();
  if (sink.capacity() - used < kFirstCapture / 2 + kChildOutputSpare) {
    const size_t doubled = std::max(sink.capacity() * 2, kFirstCapture);
    const size_t whole = cap + 1 + kChildOutputSpare;
    if (doubled <= kLargeCapture || doubled >= whole) {
      sink.reserve(doubled);
    } else {
      sink.reserve(whole);
    }
  }
  // One byte past the cap is enough to tell that the stream is too long.
  const size_t want = std::min(sink.capacity() - used - kChildOutputSpare, cap - used + 1);
  ssize_t got = 0;
  sink.resize_and_overwrite(used + want, [&](char* p, size_t) {
    got = ::read(fd, p + used, want);
    return used + (got > 0 ? static_cast<size_t>(got) : 0);
  });
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  if (sink.size() > cap) return fail(Error::Unexpected);
  return true;
}

// Pieces handed to a stdout_sink are read into one buffer of this size: a quarter of the pipe,
// so the child keeps writing while the consumer works on the last piece.
constexpr size_t kSinkChunk = 256 * 1024;
// curl writes its output 4 to 16 KiB at a time, and a reader woken for each piece pays a switch
// per piece: thousands for a listing of many megabytes, which cost more than reading them. After
// a read that found the pipe far from full, the reader waits this long before it looks again, so
// that the child fills the pipe meanwhile and one wake-up carries many pieces.
constexpr int64_t kSinkPauseUs = 1000;

// One read from `fd` into `buffer` (kSinkChunk bytes) handed to `sink`: the bytes read, 0 at the
// end of the stream (or on a read error), -1 when the read was interrupted; the sink's error when
// it refuses them.
Result<ssize_t> read_to_sink(int fd, char* buffer,
                             const std::function<Result<void>(std::string_view)>& sink) {
  const ssize_t got = ::read(fd, buffer, kSinkChunk);
  if (got < 0 && errno == EINTR) return -1;
  if (got <= 0) return 0;
  if (auto taken = sink(std::string_view(buffer, static_cast<size_t>(got))); !taken) {
    return fail(taken.error());
  }
  return got;
}

// Sleeps `us` microseconds, or less when `deadline` comes first.
void pause_for(int64_t us, const Deadline& deadline) {
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  if (deadline && *deadline < until) until = *deadline;
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= left.zero()) return;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  ::nanosleep(&ts, nullptr);
}

// ---- The three steps of a run -----------------------------------------------------------------

// A started child: its process id and the parent's ends of its pipes. `in` is closed when the
// child reads /dev/null.
struct Spawned {
  pid_t pid = -1;
  UniqueFd out;  // its standard output, to read
  UniqueFd err;  // its standard error, to read
  UniqueFd in;   // its standard input, to write
};

// The vectors execve takes, pointing into the strings they were made from.
struct ExecVectors {
  std::vector<char*> argv;
  std::vector<char*> env;
  char** envp = environ;
};

ExecVectors exec_vectors(std::span<const std::string> argv, const ChildOptions& options) {
  ExecVectors v;
  v.argv.reserve(argv.size() + 1);
  for (const auto& a : argv) v.argv.push_back(const_cast<char*>(a.c_str()));
  v.argv.push_back(nullptr);
  if (options.env) {
    for (const auto& e : *options.env) v.env.push_back(const_cast<char*>(e.c_str()));
    v.env.push_back(nullptr);
    v.envp = v.env.data();
  }
  return v;
}

// Starts the child described by `setup`: its process id, or the error of vfork.
Result<pid_t> start_child(const ChildSetup& setup) {
  // vfork rather than fork: copying the page tables of a large process (the sanitizers' shadow
  // memory in the test build) would cost more than the child's whole run. Every signal stays
  // blocked until the child has set its own dispositions (run_in_child).
  sigset_t all, old_mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = ::vfork();
  if (pid == 0) run_in_child(setup);
  const int vfork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return fail(error_from_errno(vfork_errno));
  return pid;
}

// Step one, spawn: the pipes, the program found on PATH, the child started. Returns once the
// child has reached exec, so that a start that failed (a missing folder, a file that cannot be
// executed) is this step's error and no child is left behind.
Result<Spawned> spawn_child(std::span<const std::string> argv, const ChildOptions& options) {
  ignore_sigpipe_once();
  Spawned child;
  UniqueFd out_w, err_w, in_r;
  if (!make_pipe(child.out, out_w) || !make_pipe(child.err, err_w)) {
    return fail(error_from_errno(errno));
  }
  if (options.stdin_data && !make_pipe(in_r, child.in)) return fail(error_from_errno(errno));

  auto path = find_program(argv[0]);
  if (!path) return fail(path.error());
  ExecVectors vectors = exec_vectors(argv, options);

  UniqueFd report_r, report_w;
  if (!make_pipe(report_r, report_w)) return fail(error_from_errno(errno));
  const ChildSetup setup{path->c_str(),
                         vectors.argv.data(),
                         vectors.envp,
                         options.cwd ? options.cwd->c_str() : nullptr,
                         options.stdin_data ? in_r.get() : -1,
                         out_w.get(),
                         err_w.get(),
                         report_w.get(),
                         ::getpid(),
                         options.new_process_group};
  auto pid = start_child(setup);
  if (!pid) return fail(pid.error());
  // The child has its own copies now. Ours would keep its streams open after it ends, and the
  // report pipe would never read its end-of-file at exec.
  report_w.reset();
  out_w.reset();
  err_w.reset();
  in_r.reset();
  if (int err = read_start_error(report_r.get()); err != 0) {
    wait_child(*pid);
    return fail(error_from_errno(err));
  }
  child.pid = *pid;
  return child;
}

// One read of a captured stream: the stream is closed at its end; past its cap the run ends with
// `too_long`.
Result<void> capture_some(UniqueFd& fd, std::string& text, size_t cap, Error too_long) {
  auto got = read_into(fd.get(), text, cap);
  if (!got) return fail(too_long);
  if (!*got) fd.reset();
  return {};
}

// One read of a stream handed to its consumer; its refusal ends the run. Standard output may
// pause after a short read (`may_pause`), so that a consumer gets larger pieces.
Result<void> hand_over_some(UniqueFd& fd, char* buffer,
                            const std::function<Result<void>(std::string_view)>& sink,
                            const Deadline& deadline, bool may_pause) {
  auto got = read_to_sink(fd.get(), buffer, sink);
  if (!got) return fail(got.error());
  if (*got == 0) {
    fd.reset();
  } else if (may_pause && *got > 0 && static_cast<size_t>(*got) < kSinkChunk / 2) {
    pause_for(kSinkPauseUs, deadline);
  }
  return {};
}

// As much of `left` as the pipe takes now. The pipe is non-blocking, so a child that writes a
// lot before it reads never stalls the run: its output is drained in between. The input is
// closed once all of it went, or when the child stopped reading (EPIPE).
void feed_some(UniqueFd& fd, std::string_view& left) {
  const ssize_t put = ::write(fd.get(), left.data(), left.size());
  if (put > 0) left.remove_prefix(static_cast<size_t>(put));
  if ((put < 0 && errno != EINTR && errno != EAGAIN) || left.empty()) fd.reset();
}

// Step two, drain: the child's input is fed and both its outputs read, whichever is ready, until
// it has closed its outputs and taken its input, or the deadline has passed (`cut_at_deadline`
// then says so). Errors: a stream past its cap (StdoutStreamTooLong, StderrStreamTooLong), a
// sink's refusal, or EndOfStream when a stop was asked for.
Result<void> drain_child(Spawned& child, const ChildOptions& options, const Deadline& deadline,
                         ChildResult& result, bool& cut_at_deadline) {
  std::string_view to_write = options.stdin_data.value_or(std::string_view{});
  if (options.stdin_data && to_write.empty()) child.in.reset();
  if (child.in.get() >= 0)
    ::fcntl(child.in.get(), F_SETFL, ::fcntl(child.in.get(), F_GETFL) | O_NONBLOCK);
  // A larger pipe lets a child that writes megabytes (a getProgramAccounts reply) run ahead
  // with fewer wake-ups; the kernel may refuse, which only costs speed.
  ::fcntl(child.out.get(), F_SETPIPE_SZ, kPipeSize);
  // Not cleared: only the pages that reads reach are ever touched, which for a short listing is
  // a small part of it.
  std::unique_ptr<char[]> sink_buffer;
  if (options.stdout_sink || options.stderr_sink) {
    sink_buffer = std::make_unique_for_overwrite<char[]>(kSinkChunk);
  }

  while (child.out.get() >= 0 || child.err.get() >= 0 || child.in.get() >= 0) {
    // poll skips an entry whose descriptor is closed (-1) and leaves its revents 0.
    pollfd fds[3] = {
        {child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}, {child.in.get(), POLLOUT, 0}};
    int timeout = poll_timeout(deadline);
    if (timeout == 0) {
      cut_at_deadline = true;
      break;
    }
    if (options.stop_requested)
      timeout = timeout < 0 ? kStopCheckMs : std::min(timeout, kStopCheckMs);
    const int ready = ::poll(fds, 3, timeout);
    if (options.stop_requested && options.stop_requested()) return fail(Error::EndOfStream);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    if (fds[0].revents != 0) {
      auto read =
          options.stdout_sink
              ? hand_over_some(child.out, sink_buffer.get(), options.stdout_sink, deadline, true)
              : capture_some(child.out, result.out, options.max_stdout, Error::StdoutStreamTooLong);
      if (!read) return read;
    }
    if (fds[1].revents != 0) {
      auto read =
          options.stderr_sink
              ? hand_over_some(child.err, sink_buffer.get(), options.stderr_sink, deadline, false)
              : capture_some(child.err, result.err, options.max_stderr, Error::StderrStreamTooLong);
      if (!read) return read;
    }
    if (fds[2].revents != 0) feed_some(child.in, to_write);
  }
  return {};
}

void kill_and_reap(pid_t pid, bool group) {
  kill_child(pid, group);
  wait_child(pid);
}

// Step three, reap: waits for the child's end until the deadline and records how it ended; past
// the deadline the child is killed, reaped and the result marked timed out. A child may close its
// streams and run on, so the end of the drain is not the end of the child. In a group, output
// held open to the limit (by a background process, say) times the run out, and what the child
// left running in its group is killed once it has ended.
void reap_child(pid_t pid, const Deadline& deadline, bool group, bool cut_at_deadline,
                ChildResult& result) {
  if ((group && cut_at_deadline) || !await_child_end(pid, deadline)) {
    kill_and_reap(pid, group);
    result.timed_out = true;
    result.ending = ChildResult::Ending::Signaled;
    result.code = SIGKILL;
    return;
  }
  if (group) kill_child(pid, true);
  result.ending = ending_of(wait_child(pid), result.code);
}

}  // namespace

Result<ChildResult> run_child(std::span<const std::string> argv, const ChildOptions& options) {
  if (argv.empty()) return fail(Error::InvalidArgument);
  auto child = spawn_child(argv, options);
  if (!child) return fail(child.error());
  Deadline deadline;
  if (options.time_limit_ms) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*options.time_limit_ms);
  }
  const bool group = options.new_process_group;
  ChildResult result;
  bool cut_at_deadline = false;
  if (auto drained = drain_child(*child, options, deadline, result, cut_at_deadline); !drained) {
    kill_and_reap(child->pid, group);
    return fail(drained.error());
  }
  reap_child(child->pid, deadline, group, cut_at_deadline, result);
  return result;
}

Result<StartedChild> StartedChild::start(std::span<const std::string> argv,
                                         const Options& options) {
  if (argv.empty()) return fail(Error::InvalidArgument);
  auto path = find_program(argv[0]);
  if (!path) return fail(path.error());
  ChildOptions exec_options;
  exec_options.env = options.env;
  ExecVectors vectors = exec_vectors(argv, exec_options);
  UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_out.get() < 0) return fail(error_from_errno(errno));
  UniqueFd report_r, report_w;
  if (!make_pipe(report_r, report_w)) return fail(error_from_errno(errno));
  const ChildSetup setup{
      path->c_str(),  vectors.argv.data(), vectors.envp,   nullptr,    -1,
      null_out.get(), null_out.get(),      report_w.get(), ::getpid(), options.new_process_group};
  auto pid = start_child(setup);
  if (!pid) return fail(pid.error());
  report_w.reset();
  if (int err = read_start_error(report_r.get()); err != 0) {
    wait_child(*pid);
    return fail(error_from_errno(err));
  }
  return StartedChild(*pid, options.new_process_group);
}

StartedChild::StartedChild(StartedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), group_(other.group_) {}

StartedChild& StartedChild::operator=(StartedChild&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    group_ = other.group_;
  }
  return *this;
}

void StartedChild::end() {
  if (pid_ < 0) return;
  // The group is killed before its leader is reaped, while its id cannot name another one.
  kill_and_reap(pid_, group_);
  pid_ = -1;
}

uint8_t run_child_status(std::span<const std::string> argv) {
  ChildOptions opt;
  opt.max_stdout = 10240;
  opt.max_stderr = 10240;
  auto r = run_child(argv, opt);
  if (!r || r->ending != ChildResult::Ending::Exited) return 1;
  return static_cast<uint8_t>(r->code);
}

std::optional<std::string> run_child_capture(std::span<const std::string> argv) {
  ChildOptions opt;
  opt.max_stdout = 4096;
  opt.max_stderr = 4096;
  auto r = run_child(argv, opt);
  if (!r || !r->exited_ok()) return std::nullopt;
  return std::move(r->out);
}

}  // namespace vmr
