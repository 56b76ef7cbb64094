#include "tui/term/console.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <initializer_list>

namespace vmr::tui {
namespace {

std::atomic<int> g_resize_write_fd{-1};

extern "C" void console_resized(int) {
  const int saved_errno = errno;
  if (const int fd = g_resize_write_fd.load(); fd >= 0) {
    const char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already says "resized"
    (void)ignored;
  }
  errno = saved_errno;
}

std::atomic<int> g_job_write_fd{-1};
// The last job-control signal that came (kJobStop or kJobContinue), 0 before any.
std::atomic<char> g_job_last{0};

extern "C" void console_job_control(int signal) {
  const int saved_errno = errno;
  const char byte =
      signal == SIGTSTP ? JobControlSignals::kJobStop : JobControlSignals::kJobContinue;
  g_job_last.store(byte);
  if (const int fd = g_job_write_fd.load(); fd >= 0) {
    ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already says "a signal came"
    (void)ignored;
  }
  errno = saved_errno;
}

struct sigaction job_control_action() {
  struct sigaction sa = {};
  sa.sa_handler = console_job_control;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  return sa;
}

}  // namespace

Result<WindowSize> query_window_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return fail(error_from_errno(errno));
  return WindowSize{ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel};
}

Result<void> RawConsole::enter(int in_fd, int out_fd, std::string_view leave) {
  if (entered_) return fail(Error::Unexpected);
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) {
    if (errno != ENOTTY && errno != EINVAL) return fail(Error::Unexpected);
  } else {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) return fail(Error::Unexpected);
    raw_ = true;
    in_fd_ = in_fd;
    saved_ = saved;
    raw_settings_ = raw;
  }
  entered_ = true;

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_pipe_);
  ending_.emplace(std::initializer_list<int>{SIGTERM, SIGHUP, SIGQUIT}, out_fd, leave,
                  raw_ ? in_fd : -1, saved);
  return {};
}

void RawConsole::restore() {
  if (!entered_) return;
  entered_ = false;
  ending_.reset();
  ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  if (raw_) {
    (void)::tcsetattr(in_fd_, TCSAFLUSH, &saved_);
    raw_ = false;
  }
}

void RawConsole::suspend() {
  if (!raw_) return;
  // The shell may have taken the terminal already (another process of the job stopped first):
  // the settings go back all the same instead of stopping this process with raw input still on.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before = {};
  ::sigaction(SIGTTOU, &ignore, &before);
  (void)::tcsetattr(in_fd_, TCSAFLUSH, &saved_);
  ::sigaction(SIGTTOU, &before, nullptr);
}

void RawConsole::resume() {
  if (raw_) (void)::tcsetattr(in_fd_, TCSAFLUSH, &raw_settings_);
}

Result<void> ResizeSignal::install() {
  if (installed_) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(error_from_errno(errno));
  read_ = UniqueFd(fds[0]);
  write_ = UniqueFd(fds[1]);
  g_resize_write_fd.store(write_.get());
  struct sigaction sa = {};
  sa.sa_handler = console_resized;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(SIGWINCH, &sa, &old_winch_) != 0) {
    g_resize_write_fd.store(-1);
    read_.reset();
    write_.reset();
    return fail(Error::Unexpected);
  }
  installed_ = true;
  return {};
}

ResizeSignal::~ResizeSignal() {
  if (!installed_) return;
  ::sigaction(SIGWINCH, &old_winch_, nullptr);
  g_resize_write_fd.store(-1);
}

bool drain_resize_pipe(int fd) {
  bool any = false;
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

Result<void> JobControlSignals::install() {
  if (installed_) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(error_from_errno(errno));
  read_ = UniqueFd(fds[0]);
  write_ = UniqueFd(fds[1]);
  g_job_write_fd.store(write_.get());
  const struct sigaction sa = job_control_action();
  if (::sigaction(SIGTSTP, &sa, &old_stop_) != 0) {
    g_job_write_fd.store(-1);
    return fail(Error::Unexpected);
  }
  if (::sigaction(SIGCONT, &sa, &old_continue_) != 0) {
    ::sigaction(SIGTSTP, &old_stop_, nullptr);
    g_job_write_fd.store(-1);
    return fail(Error::Unexpected);
  }
  installed_ = true;
  return {};
}

JobControlSignals::~JobControlSignals() {
  if (!installed_) return;
  ::sigaction(SIGTSTP, &old_stop_, nullptr);
  ::sigaction(SIGCONT, &old_continue_, nullptr);
  g_job_write_fd.store(-1);
}

char JobControlSignals::last_signal() { return g_job_last.load(); }

// The terminal's suspend key stops the foreground process group; with the key read raw, the
// program sends that signal itself, and its own handler then stops it as for any SIGTSTP.
void JobControlSignals::stop_group() { ::kill(0, SIGTSTP); }

// The default action of SIGTSTP stops every thread; raise() returns once SIGCONT has come.
void JobControlSignals::stop_process() {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGTSTP, &fallback, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t before;
  ::pthread_sigmask(SIG_UNBLOCK, &stop, &before);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (installed_) {
    const struct sigaction sa = job_control_action();
    ::sigaction(SIGTSTP, &sa, nullptr);
  }
}

}  // namespace vmr::tui
