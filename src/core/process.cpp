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

extern char** environ;

namespace vmr {
namespace {

// A child that exits early must not kill us with SIGPIPE while we feed its standard input.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.fd = p[0];
  write_end.fd = p[1];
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
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  int step_ms = 1;
  while (true) {
    if (child_ended(pid, false)) return true;
    const int left = poll_timeout(deadline);
    if (left == 0) return false;
    if (pidfd.fd >= 0) {
      pollfd p = {pidfd.fd, POLLIN, 0};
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

}  // namespace

Result<ChildResult> run_child(std::span<const std::string> argv, const ChildOptions& options) {
  if (argv.empty()) return fail(Error::InvalidArgument);
  ignore_sigpipe_once();

  Fd out_r, out_w, err_r, err_w, in_r, in_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(error_from_errno(errno));
  if (options.stdin_data && !make_pipe(in_r, in_w)) return fail(error_from_errno(errno));

  auto path = find_program(argv[0]);
  if (!path) return fail(path.error());

  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  std::vector<char*> cenv;
  char** envp = environ;
  if (options.env) {
    for (const auto& e : *options.env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    envp = cenv.data();
  }

  Fd report_r, report_w;
  if (!make_pipe(report_r, report_w)) return fail(error_from_errno(errno));
  const ChildSetup setup{path->c_str(),
                         cargv.data(),
                         envp,
                         options.cwd ? options.cwd->c_str() : nullptr,
                         options.stdin_data ? in_r.fd : -1,
                         out_w.fd,
                         err_w.fd,
                         report_w.fd,
                         ::getpid(),
                         options.new_process_group};
  // vfork rather than fork: copying the page tables of a large process (the sanitizers' shadow
  // memory in the test build) would cost more than the child's whole run.
  sigset_t all, old_mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = ::vfork();
  if (pid == 0) run_in_child(setup);
  const int vfork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return fail(error_from_errno(vfork_errno));
  report_w.reset();
  out_w.reset();
  err_w.reset();
  in_r.reset();
  if (int err = read_start_error(report_r.fd); err != 0) {
    wait_child(pid);
    return fail(error_from_errno(err));
  }
  report_r.reset();

  Deadline deadline;
  if (options.time_limit_ms) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*options.time_limit_ms);
  }

  std::string_view to_write = options.stdin_data.value_or(std::string_view{});
  if (options.stdin_data && to_write.empty()) in_w.reset();
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);

  // A larger pipe lets a child that writes megabytes (a getProgramAccounts reply) run ahead
  // with fewer wake-ups; the kernel may refuse, which only costs speed.
  ::fcntl(out_r.fd, F_SETPIPE_SZ, kPipeSize);

  ChildResult result;
  // A stream past its cap, or a refusal of the stdout sink: the run ends with this error.
  Error overflow = Error::Unexpected;
  bool overflowed = false;
  // The time limit came while a stream was still open.
  bool cut_at_deadline = false;
  // Not cleared: only the pages that reads reach are ever touched, which for a short listing is
  // a small part of it.
  std::unique_ptr<char[]> sink_buffer;
  if (options.stdout_sink || options.stderr_sink) {
    sink_buffer = std::make_unique_for_overwrite<char[]>(kSinkChunk);
  }
  while (out_r.fd >= 0 || err_r.fd >= 0 || in_w.fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_r.fd >= 0) {
      out_i = n;
      fds[n++] = {out_r.fd, POLLIN, 0};
    }
    if (err_r.fd >= 0) {
      err_i = n;
      fds[n++] = {err_r.fd, POLLIN, 0};
    }
    if (in_w.fd >= 0) {
      in_i = n;
      fds[n++] = {in_w.fd, POLLOUT, 0};
    }
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) {
      cut_at_deadline = true;
      break;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    // One stream's turn: handed to its sink when it has one, else captured up to its cap.
    auto drain = [&](int idx, Fd& fd, const std::function<Result<void>(std::string_view)>& sink,
                     std::string& text, size_t cap, Error too_long, bool may_pause) {
      if (idx < 0 || fds[idx].revents == 0) return;
      if (sink) {
        auto got = read_to_sink(fd.fd, sink_buffer.get(), sink);
        if (!got) {
          overflowed = true;
          overflow = got.error();
        } else if (*got == 0) {
          fd.reset();
        } else if (may_pause && *got > 0 && static_cast<size_t>(*got) < kSinkChunk / 2) {
          pause_for(kSinkPauseUs, deadline);
        }
        return;
      }
      auto got = read_into(fd.fd, text, cap);
      if (!got) {
        overflowed = true;
        overflow = too_long;
      } else if (!*got) {
        fd.reset();
      }
    };
    drain(out_i, out_r, options.stdout_sink, result.out, options.max_stdout,
          Error::StdoutStreamTooLong, true);
    if (overflowed) break;
    drain(err_i, err_r, options.stderr_sink, result.err, options.max_stderr,
          Error::StderrStreamTooLong, false);
    if (overflowed) break;
    if (in_i >= 0 && fds[in_i].revents != 0) {
      ssize_t put = ::write(in_w.fd, to_write.data(), to_write.size());
      if (put > 0) to_write.remove_prefix(static_cast<size_t>(put));
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || to_write.empty()) in_w.reset();
    }
  }
  const bool group = options.new_process_group;
  if (overflowed) {
    kill_child(pid, group);
    wait_child(pid);
    return fail(overflow);
  }
  // In a group, output held open to the limit (by a background process, say) times the run out.
  if ((group && cut_at_deadline) || !await_child_end(pid, deadline)) {
    kill_child(pid, group);
    wait_child(pid);
    result.timed_out = true;
    result.ending = ChildResult::Ending::Signaled;
    result.code = SIGKILL;
    return result;
  }
  if (group) kill_child(pid, true);  // what the child left running in its group
  result.ending = ending_of(wait_child(pid), result.code);
  return result;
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
