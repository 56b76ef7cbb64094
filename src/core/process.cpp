#include "core/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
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
#include <optional>
#include <span>
#include <utility>

#include "core/program_choice.hpp"
#include "core/thread_stop.hpp"
#include "core/unique_fd.hpp"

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
  // Descriptors the child gets as 3, 4, ... in this order; at most kMaxInheritedFds.
  const int* inherited_fds;
  size_t inherited_count;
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
  // Sources lifted above every target first, so that placing one cannot overwrite another.
  int fds[3 + kMaxInheritedFds] = {in, c.stdout_fd, c.stderr_fd};
  const size_t count = 3 + c.inherited_count;
  for (size_t i = 3; i < count; ++i) fds[i] = c.inherited_fds[i - 3];
  const int lowest_source = static_cast<int>(count);
  for (size_t i = 0; i < count; ++i) {
    if (fds[i] < lowest_source && (fds[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, lowest_source)) < 0) {
      child_fail(c.report_fd);
    }
  }
  for (size_t target = 0; target < count; ++target) {
    if (!place_fd(fds[target], static_cast<int>(target))) child_fail(c.report_fd);
  }
  if (c.cwd != nullptr && ::chdir(c.cwd) != 0) child_fail(c.report_fd);
  ::execve(c.path, c.argv, c.envp);
  child_fail(c.report_fd);
}

// ---- The collector ------------------------------------------------------------------------------
// A forked copy of this process that never executes anything else: it becomes a child subreaper,
// starts the child as run_in_child does, reaps whatever falls back to it, and, told to stop by the
// run or once the child has ended, kills and reaps every process under it. Forked while other
// threads may hold locks, it makes only async-signal-safe calls (no allocation, no stdio).

// What the collector writes to the run before it ends.
struct CollectorReport {
  int status = 0;     // the child's wait status
  int collected = 0;  // 1: every process under the collector was found and killed
};

// The number that `text` spells in decimal digits; -1 when it is empty or holds anything else.
long decimal_of(const char* text) {
  if (*text == '\0') return -1;
  long n = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || n > 100'000'000) return -1;
    n = n * 10 + (*text - '0');
  }
  return n;
}

// The parent of process `pid` from /proc/<pid>/stat ("pid (name) state ppid ..."; the name may
// hold blanks and parentheses, so the fields are counted from the last ")"); -1 when it cannot
// be read, as for a process that has just ended.
long parent_of(const char* pid) {
  char path[32] = "/proc/";
  size_t at = 6;
  for (const char* p = pid; *p != '\0' && at < sizeof path - 6; ++p) path[at++] = *p;
  for (const char* p = "/stat"; *p != '\0'; ++p) path[at++] = *p;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  ssize_t paren = got - 1;
  while (paren >= 0 && text[paren] != ')') --paren;
  // ") S " and then the parent's digits.
  ssize_t i = paren + 4;
  if (paren < 0 || i >= got) return -1;
  long ppid = 0;
  for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) ppid = ppid * 10 + (text[i] - '0');
  return ppid;
}

// The decimal digits of `n` (above 0) after `out`; the end of what was written.
char* put_decimal(char* out, long n) {
  char digits[24];
  size_t count = 0;
  for (; n > 0 && count < sizeof digits; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Kills (SIGKILL) each process that /proc/self/task/<self>/children lists ("id id ... "). False
// when the kernel offers no such file.
bool kill_listed_children(pid_t self) {
  char path[64] = "/proc/self/task/";
  char* end = put_decimal(path + 16, self);
  for (const char* p = "/children"; *p != '\0'; ++p) *end++ = *p;
  *end = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  long pid = 0;  // digits carried over from one read to the next
  ssize_t got;
  while ((got = ::read(fd, text, sizeof text)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        pid = pid * 10 + (text[i] - '0');
      } else {
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        pid = 0;
      }
    }
  }
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  ::close(fd);
  return got == 0;
}

// Kills (SIGKILL) every process whose parent is `self`, from the kernel's list of its children
// or else from every /proc/<id>/stat. A child of ours is not reaped before the next wait, so its
// id cannot pass to another process meanwhile. False when /proc cannot be read, or shows the
// processes of another namespace (in which `self` is not ours).
bool kill_children_of(pid_t self) {
  char self_text[24];
  *put_decimal(self_text, self) = '\0';
  if (parent_of(self_text) != ::getppid()) return false;
  if (kill_listed_children(self)) return true;
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(dirent64) char entries[4096];
  bool whole = true;
  while (true) {
    const ssize_t n = ::getdents64(dir, entries, sizeof entries);
    if (n == 0) break;
    if (n < 0) {
      whole = false;
      break;
    }
    for (ssize_t off = 0; off < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + off);
      off += entry->d_reclen;
      const long pid = decimal_of(entry->d_name);
      if (pid > 0 && parent_of(entry->d_name) == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(dir);
  return whole;
}

// Closes every descriptor from 3 up but those in `keep` (-1 entries ignored).
void close_all_but(std::span<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

// Reaps every process under the collector that has ended, noting the child's status. True when
// no process is left under the collector.
bool reap_ended(pid_t child, CollectorReport& report, bool& child_ended) {
  while (true) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid == 0) return false;
    if (pid < 0) return errno == ECHILD;
    if (pid == child) {
      report.status = status;
      child_ended = true;
    }
  }
}

// Waits up to `ms` for a process under the collector to end.
void await_sigchld(int sigfd, int ms) {
  pollfd p = {sigfd, POLLIN, 0};
  ::poll(&p, 1, ms);
  signalfd_siginfo info;
  while (::read(sigfd, &info, sizeof info) > 0) {
  }
}

// How long the collector waits for a killed process to end before it looks again (a process may
// fall back to it at any moment, when its parent ends).
constexpr int kCollectRoundMs = 20;

// Kills the child when it still runs and every process under the collector, round after round
// (killing a process hands its children to the collector), and reaps them all. True when that
// could be done for every one: the collector is a subreaper and /proc lists its children.
bool end_everything(pid_t child, bool subreaper, int sigfd, CollectorReport& report,
                    bool& child_ended) {
  const pid_t self = ::getpid();
  bool listed = true;
  while (true) {
    listed = kill_children_of(self) && listed;
    // Without a list, only the child itself can be found.
    if (!listed && !child_ended) ::kill(child, SIGKILL);
    if (reap_ended(child, report, child_ended) || (!listed && child_ended)) break;
    await_sigchld(sigfd, kCollectRoundMs);
  }
  return listed && subreaper;
}

[[noreturn]] void run_collector(const ChildSetup& c, int control_fd, int status_fd) {
  // Copies of other runs' pipes (and of our own stop pipe's writing end) would hold them open.
  int keep[6 + kMaxInheritedFds] = {c.stdin_fd,  c.stdout_fd, c.stderr_fd,
                                    c.report_fd, control_fd,  status_fd};
  std::copy_n(c.inherited_fds, c.inherited_count, keep + 6);
  close_all_but(std::span(keep, 6 + c.inherited_count));
  if (c.new_group && ::setpgid(0, 0) != 0) child_fail(c.report_fd);
  // Every signal stays blocked (the run blocked them around fork); SIGCHLD is read through a
  // descriptor, and must not be ignored, or ended children would not wait to be reaped.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &dfl, nullptr);
  sigset_t chld;
  ::sigemptyset(&chld);
  ::sigaddset(&chld, SIGCHLD);
  const int sigfd = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sigfd < 0) child_fail(c.report_fd);
  const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;

  ChildSetup command = c;
  command.parent = ::getpid();
  command.new_group = false;
  const pid_t child = ::vfork();
  if (child == 0) run_in_child(command);
  if (child < 0) child_fail(c.report_fd);
  // The child holds its own copies now (or has reported why it could not start).
  for (int fd : {c.stdin_fd, c.stdout_fd, c.stderr_fd, c.report_fd}) {
    if (fd >= 0) ::close(fd);
  }

  CollectorReport report;
  bool child_ended = false;
  while (!child_ended) {
    pollfd fds[2] = {{control_fd, POLLIN, 0}, {sigfd, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents != 0) {
      signalfd_siginfo info;
      while (::read(sigfd, &info, sizeof info) > 0) {
      }
      reap_ended(child, report, child_ended);
    }
    // A byte from the run, or the end of the pipe when the run's process has died.
    if (fds[0].revents != 0) break;
  }
  report.collected = end_everything(child, subreaper, sigfd, report, child_ended) ? 1 : 0;
  while (::write(status_fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
  ::_exit(0);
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

using ChildDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Milliseconds left before `deadline` for poll: -1 without one, 0 once it has passed.
int poll_timeout(const ChildDeadline& deadline) {
  if (!deadline) return -1;
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60'000));
}

// Waits for the child to end until `deadline`, without reaping it: false when the deadline
// passed first. A child may close its streams and still run. The child's pidfd wakes us the
// moment it ends; without pidfd support, the wait polls in short steps.
bool await_child_end(pid_t pid, const ChildDeadline& deadline) {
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
void pause_for(int64_t us, const ChildDeadline& deadline) {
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
  pid_t pid = -1;  // the child, or its collector
  UniqueFd out;    // its standard output, to read
  UniqueFd err;    // its standard error, to read
  UniqueFd in;     // its standard input, to write
  // Under a collector: a byte written here (or the pipe's end) makes it end everything; its
  // CollectorReport arrives on `report` before it exits.
  UniqueFd stop;
  UniqueFd report;
  bool collector = false;
};

// The vectors execve takes, pointing into `argv` and into the environment they hold.
struct ExecVectors {
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> env;
  char** envp = nullptr;
};

// curl reads a configuration file (.curlrc in CURL_HOME, XDG_CONFIG_HOME or HOME) unless its very
// first argument is -q; vmr's curl reads none, whoever could write one.
constexpr const char* kCurlNoConfig = "-q";

bool is_curl(const std::string& program) {
  const size_t slash = program.rfind('/');
  return std::string_view(program).substr(slash == std::string::npos ? 0 : slash + 1) == "curl";
}

// The child's environment is the one given or vmr's own without its secrets, cut during a task to
// what a child of vmr needs, and in either its search variables name only places of vmr's choice
// (program_choice.hpp).
ExecVectors exec_vectors(std::span<const std::string> argv, const ChildOptions& options) {
  ExecVectors v;
  v.argv.reserve(argv.size() + 2);
  for (const auto& a : argv) v.argv.push_back(const_cast<char*>(a.c_str()));
  if (is_curl(argv[0]) && (argv.size() < 2 || argv[1] != kCurlNoConfig)) {
    v.argv.insert(v.argv.begin() + 1, const_cast<char*>(kCurlNoConfig));
  }
  v.argv.push_back(nullptr);
  const std::string_view cwd = options.cwd ? std::string_view(*options.cwd) : std::string_view();
  if (options.env && options.task_command) {
    v.env_text = child_search_environment(*options.env);
  } else if (options.env) {
    v.env_text = own_child_environment(*options.env, cwd);
  } else {
    v.env_text = child_environment(cwd);
  }
  v.env.reserve(v.env_text.size() + 1);
  for (const auto& e : v.env_text) v.env.push_back(const_cast<char*>(e.c_str()));
  v.env.push_back(nullptr);
  v.envp = v.env.data();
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

// Starts the collector, which starts the child described by `setup`: the collector's process id,
// or the error of fork. A fork, not a vfork: the collector runs on while the run goes on.
Result<pid_t> start_collector(const ChildSetup& setup, int stop_fd, int report_fd) {
  sigset_t all, old_mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = ::fork();
  if (pid == 0) run_collector(setup, stop_fd, report_fd);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return fail(error_from_errno(fork_errno));
  return pid;
}

// Step one, spawn: the pipes, the program found on PATH, the child started. Returns once the
// child has reached exec, so that a start that failed (a missing folder, a file that cannot be
// executed) is this step's error and no child is left behind.
Result<Spawned> spawn_child(std::span<const std::string> argv, const ChildOptions& options) {
  ignore_sigpipe_once();
  const std::vector<int>& inherited = options.inherited_fds;
  if (inherited.size() > kMaxInheritedFds) {
    return fail(Error::InvalidArgument);
  }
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
  UniqueFd stop_r, collected_w;
  if (options.collect_descendants &&
      (!make_pipe(stop_r, child.stop) || !make_pipe(child.report, collected_w))) {
    return fail(error_from_errno(errno));
  }
  const ChildSetup setup{path->c_str(),
                         vectors.argv.data(),
                         vectors.envp,
                         options.cwd ? options.cwd->c_str() : nullptr,
                         options.stdin_data ? in_r.get() : -1,
                         out_w.get(),
                         err_w.get(),
                         report_w.get(),
                         ::getpid(),
                         options.new_process_group,
                         inherited.data(),
                         inherited.size()};
  child.collector = options.collect_descendants;
  auto pid = child.collector ? start_collector(setup, stop_r.get(), collected_w.get())
                             : start_child(setup);
  if (!pid) return fail(pid.error());
  // The child has its own copies now. Ours would keep its streams open after it ends, and the
  // report pipe would never read its end-of-file at exec.
  report_w.reset();
  out_w.reset();
  err_w.reset();
  in_r.reset();
  stop_r.reset();
  collected_w.reset();
  if (int err = read_start_error(report_r.get()); err != 0) {
    // A collector ends at once: there is nothing under it.
    child.stop.reset();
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
                            const ChildDeadline& deadline, bool may_pause) {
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

// Whether the run is to end now: its own stop, or the stop of the calling thread's scope.
bool run_stop_requested(const ChildOptions& options) {
  return (options.stop_requested && options.stop_requested()) || ThreadStopScope::requested();
}

// Step two, drain: the child's input is fed and both its outputs read, whichever is ready, until
// it has closed its outputs and taken its input, or the deadline has passed (`cut_at_deadline`
// then says so). Errors: a stream past its cap (StdoutStreamTooLong, StderrStreamTooLong), a
// sink's refusal, or EndOfStream when a stop was asked for.
Result<void> drain_child(Spawned& child, const ChildOptions& options, const ChildDeadline& deadline,
                         ChildResult& result, bool& cut_at_deadline) {
  const bool watch_stop = options.stop_requested || ThreadStopScope::active();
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
    if (watch_stop) timeout = timeout < 0 ? kStopCheckMs : std::min(timeout, kStopCheckMs);
    const int ready = ::poll(fds, 3, timeout);
    if (watch_stop && run_stop_requested(options)) return fail(Error::EndOfStream);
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

// How long a collector told to stop may take to kill and reap what is under it before it is
// killed itself (and the run says that not everything was collected).
constexpr auto kCollectorStopWait = std::chrono::seconds(10);

// Reaps an ended collector (its group killed first when it leads one) and reads its report:
// none when it ended without one.
std::optional<CollectorReport> reap_collector(pid_t pid, bool group, const UniqueFd& report) {
  if (group) kill_child(pid, true);
  wait_child(pid);
  CollectorReport got;
  ssize_t n;
  while ((n = ::read(report.get(), &got, sizeof got)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof got)) return std::nullopt;
  return got;
}

// Ends the child now and reaps it: kills it (its whole group when it leads one), or tells its
// collector to end it with everything under it and waits for that. Gives the collector's report.
std::optional<CollectorReport> kill_and_reap(Spawned& child, bool group) {
  if (!child.collector) {
    kill_child(child.pid, group);
    wait_child(child.pid);
    return std::nullopt;
  }
  const char stop = 1;
  while (::write(child.stop.get(), &stop, 1) < 0 && errno == EINTR) {
  }
  child.stop.reset();
  if (!await_child_end(child.pid, std::chrono::steady_clock::now() + kCollectorStopWait)) {
    kill_child(child.pid, group);
  }
  return reap_collector(child.pid, group, child.report);
}

// Step three, reap: waits for the child's end until the deadline and records how it ended; past
// the deadline the child is killed, reaped and the result marked timed out. A child may close its
// streams and run on, so the end of the drain is not the end of the child. In a group, output
// held open to the limit (by a background process, say) times the run out, and what the child
// left running in its group is killed once it has ended. A collector ends by itself once the
// child has ended and it has killed what the child left.
void reap_child(Spawned& child, const ChildDeadline& deadline, bool group, bool cut_at_deadline,
                ChildResult& result) {
  if (((group || child.collector) && cut_at_deadline) || !await_child_end(child.pid, deadline)) {
    const auto report = kill_and_reap(child, group);
    result.descendants_collected = report && report->collected == 1;
    result.timed_out = true;
    result.ending = ChildResult::Ending::Signaled;
    result.code = SIGKILL;
    return;
  }
  if (child.collector) {
    const auto report = reap_collector(child.pid, group, child.report);
    if (!report) {
      result.ending = ChildResult::Ending::Unknown;
      return;
    }
    result.descendants_collected = report->collected == 1;
    result.ending = ending_of(report->status, result.code);
    return;
  }
  if (group) kill_child(child.pid, true);
  result.ending = ending_of(wait_child(child.pid), result.code);
}

}  // namespace

Result<UniqueFd> memory_file(std::string_view data) {
  UniqueFd fd(::memfd_create("vmr-data", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return fail(error_from_errno(errno));
  for (std::string_view left = data; !left.empty();) {
    const ssize_t put = ::write(fd.get(), left.data(), left.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return fail(error_from_errno(put < 0 ? errno : EIO));
    left.remove_prefix(static_cast<size_t>(put));
  }
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
          0 ||
      ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return fail(error_from_errno(errno));
  }
  // Where the program runs without a standard stream, the number may be one of theirs.
  if (fd.get() <= STDERR_FILENO) {
    UniqueFd above(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!above.valid()) return fail(error_from_errno(errno));
    fd = std::move(above);
  }
  return fd;
}

Result<ChildResult> run_child(std::span<const std::string> argv, const ChildOptions& options) {
  if (argv.empty()) return fail(Error::InvalidArgument);
  if (run_stop_requested(options)) return fail(Error::EndOfStream);
  auto child = spawn_child(argv, options);
  if (!child) return fail(child.error());
  ChildDeadline deadline;
  if (options.time_limit_ms) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*options.time_limit_ms);
  }
  const bool group = options.new_process_group;
  ChildResult result;
  bool cut_at_deadline = false;
  if (auto drained = drain_child(*child, options, deadline, result, cut_at_deadline); !drained) {
    kill_and_reap(*child, group);
    return fail(drained.error());
  }
  reap_child(*child, deadline, group, cut_at_deadline, result);
  return result;
}

Result<StartedChild> StartedChild::start(std::span<const std::string> argv,
                                         const Options& options) {
  if (argv.empty() || options.inherited_fds.size() > kMaxInheritedFds) {
    return fail(Error::InvalidArgument);
  }
  auto path = find_program(argv[0]);
  if (!path) return fail(path.error());
  ChildOptions exec_options;
  exec_options.env = options.env;
  ExecVectors vectors = exec_vectors(argv, exec_options);
  UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_out.get() < 0) return fail(error_from_errno(errno));
  UniqueFd report_r, report_w;
  if (!make_pipe(report_r, report_w)) return fail(error_from_errno(errno));
  const ChildSetup setup{path->c_str(),
                         vectors.argv.data(),
                         vectors.envp,
                         nullptr,
                         -1,
                         null_out.get(),
                         null_out.get(),
                         report_w.get(),
                         ::getpid(),
                         options.new_process_group,
                         options.inherited_fds.data(),
                         options.inherited_fds.size()};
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
  kill_child(pid_, group_);
  wait_child(pid_);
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
