#include "core/live_view.hpp"

#include <errno.h>
#include <unistd.h>

#include <atomic>

namespace vmr {
namespace {

// What the handler puts back. Filled before the handlers go in and cleared after they are gone;
// the handler reads only these.
termios g_saved_termios{};
std::atomic<int> g_raw_fd{-1};
std::atomic<int> g_leave_fd{-1};
std::atomic<const char*> g_leave_data{nullptr};
std::atomic<size_t> g_leave_size{0};

extern "C" void end_terminal_view(int sig) {
  const int saved_errno = errno;
  if (const int fd = g_raw_fd.load(); fd >= 0) (void)::tcsetattr(fd, TCSAFLUSH, &g_saved_termios);
  const char* data = g_leave_data.load();
  if (const int fd = g_leave_fd.load(); data != nullptr && fd >= 0) {
    ssize_t ignored = ::write(fd, data, g_leave_size.load());
    (void)ignored;
  }
  errno = saved_errno;
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns: the process ends by this signal
}

// The leave bytes and terminal settings the handler acts on; -1 descriptors switch a step off.
void publish(int fd, const char* data, size_t size, int raw_fd, const termios& saved) {
  // Off first, so that a signal in between never sees half of an update.
  g_raw_fd.store(-1);
  g_leave_data.store(nullptr);
  g_saved_termios = saved;
  g_leave_size.store(size);
  g_leave_fd.store(fd);
  g_leave_data.store(data);
  g_raw_fd.store(raw_fd);
}

}  // namespace

TerminalSignalGuard::TerminalSignalGuard(std::initializer_list<int> signals, int fd,
                                         std::string_view leave, int raw_fd, const termios& saved)
    : outer_fd_(g_leave_fd.load()),
      outer_data_(g_leave_data.load()),
      outer_size_(g_leave_size.load()),
      outer_raw_fd_(g_raw_fd.load()),
      outer_saved_(g_saved_termios) {
  publish(fd, leave.empty() ? nullptr : leave.data(), leave.size(), raw_fd, saved);
  struct sigaction sa = {};
  sa.sa_handler = end_terminal_view;
  sigemptyset(&sa.sa_mask);
  // While one ending signal is handled, the others wait: the terminal is put back once.
  for (const int sig : signals) sigaddset(&sa.sa_mask, sig);
  for (const int sig : signals) {
    if (count_ == kMaxSignals) break;
    signals_[count_] = sig;
    ::sigaction(sig, &sa, &old_[count_]);
    ++count_;
  }
}

TerminalSignalGuard::~TerminalSignalGuard() {
  for (int i = count_ - 1; i >= 0; --i) ::sigaction(signals_[i], &old_[i], nullptr);
  publish(outer_fd_, outer_data_, outer_size_, outer_raw_fd_, outer_saved_);
}

}  // namespace vmr
