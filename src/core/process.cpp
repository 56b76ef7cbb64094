#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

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

}  // namespace

Result<ChildResult> run_child(std::span<const std::string> argv, const ChildOptions& options) {
  if (argv.empty()) return fail(Error::InvalidArgument);
  ignore_sigpipe_once();

  Fd out_r, out_w, err_r, err_w, in_r, in_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(error_from_errno(errno));
  if (options.stdin_data && !make_pipe(in_r, in_w)) return fail(error_from_errno(errno));

  SpawnActions actions;
  if (options.stdin_data) {
    posix_spawn_file_actions_adddup2(&actions.a, in_r.fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions.a, out_w.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions.a, err_w.fd, STDERR_FILENO);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions.a, options.cwd->c_str());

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

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &actions.a, nullptr, cargv.data(), envp);
  if (rc != 0) return fail(error_from_errno(rc));
  out_w.reset();
  err_w.reset();
  in_r.reset();

  std::string_view to_write = options.stdin_data.value_or(std::string_view{});
  if (options.stdin_data && to_write.empty()) in_w.reset();
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);

  // A larger pipe lets a child that writes megabytes (a getProgramAccounts reply) run ahead
  // with fewer wake-ups; the kernel may refuse, which only costs speed.
  ::fcntl(out_r.fd, F_SETPIPE_SZ, kPipeSize);

  ChildResult result;
  Error overflow = Error::Unexpected;
  bool overflowed = false;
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
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, Fd& fd, std::string& sink, size_t cap, Error too_long) {
      if (idx < 0 || fds[idx].revents == 0) return;
      auto got = read_into(fd.fd, sink, cap);
      if (!got) {
        overflowed = true;
        overflow = too_long;
      } else if (!*got) {
        fd.reset();
      }
    };
    drain(out_i, out_r, result.out, options.max_stdout, Error::StdoutStreamTooLong);
    if (overflowed) break;
    drain(err_i, err_r, result.err, options.max_stderr, Error::StderrStreamTooLong);
    if (overflowed) break;
    if (in_i >= 0 && fds[in_i].revents != 0) {
      ssize_t put = ::write(in_w.fd, to_write.data(), to_write.size());
      if (put > 0) to_write.remove_prefix(static_cast<size_t>(put));
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || to_write.empty()) in_w.reset();
    }
  }
  if (overflowed) {
    ::kill(pid, SIGKILL);
    wait_child(pid);
    return fail(overflow);
  }
  int status = wait_child(pid);
  result.ending = ending_of(status, result.code);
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
