#include "tui/term/console.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>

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

sigset_t signal_set(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : signals) sigaddset(&set, sig);
  return set;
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
  out_fd_ = out_fd;
  saved_ = saved;
  set_leave(leave);
  return {};
}

void RawConsole::set_leave(std::string_view leave) {
  if (!entered_) return;
  ending_.reset();
  ending_.emplace(std::initializer_list<int>{SIGTERM, SIGHUP, SIGQUIT}, out_fd_, leave,
                  raw_ ? in_fd_ : -1, saved_);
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

Result<void> TerminalSignals::install() {
  if (installed_) return {};
  const sigset_t set = terminal_signal_set();
  const int signals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) return fail(error_from_errno(errno));
  signals_ = UniqueFd(signals);
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    signals_.reset();
    return fail(error_from_errno(errno));
  }
  wake_ = UniqueFd(wake);
  // A stop acts by its default action, once the main loop lets it (an inherited "ignore" would
  // make the suspend key do nothing).
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &old_stop_);
  ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  installed_ = true;
  return {};
}

TerminalSignals::~TerminalSignals() {
  if (!installed_) return;
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  ::sigaction(SIGTSTP, &old_stop_, nullptr);
}

void TerminalSignals::wake() const {
  const uint64_t one = 1;
  ssize_t ignored = ::write(wake_.get(), &one, sizeof one);  // a full counter is awake already
  (void)ignored;
}

// The terminal's suspend key stops the foreground process group; with the key read raw, the
// program sends that signal itself, and its input loop then takes it as any SIGTSTP.
void TerminalSignals::stop_group() { ::kill(0, SIGTSTP); }

void drain_wake(int fd) {
  uint64_t count = 0;
  ssize_t ignored = ::read(fd, &count, sizeof count);
  (void)ignored;
}

int take_terminal_signal() {
  const timespec now{};
  const sigset_t ending = signal_set({SIGINT, SIGTERM, SIGHUP, SIGQUIT});
  if (const int sig = ::sigtimedwait(&ending, nullptr, &now); sig > 0) return sig;
  const sigset_t resume = signal_set({SIGCONT});
  if (::sigtimedwait(&resume, nullptr, &now) == SIGCONT) return SIGCONT;
  return stop_pending() ? SIGTSTP : 0;
}

bool stop_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

// Unblocked, a pending SIGTSTP is delivered on the way out of the call and its default action
// stops every thread; the call returns once a SIGCONT has continued the process. A SIGCONT that
// came before it has discarded the stop, and nothing happens.
void stop_if_still_pending() {
  const sigset_t stop = signal_set({SIGTSTP});
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void end_by_signal(int signal) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  const sigset_t one = signal_set({signal});
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // delivered here: the process ends by it
  ::_exit(128 + signal);
}

}  // namespace vmr::tui
