#include "core/live_view.hpp"

#include <unistd.h>

#include <atomic>

namespace vmr {
namespace {

std::atomic<int> g_leave_fd{-1};
std::atomic<const char*> g_leave_data{nullptr};
std::atomic<size_t> g_leave_size{0};

extern "C" void leave_live_view(int sig) {
  const char* data = g_leave_data.load();
  const int fd = g_leave_fd.load();
  if (data != nullptr && fd >= 0) {
    ssize_t ignored = ::write(fd, data, g_leave_size.load());
    (void)ignored;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns: the process ends by this signal
}

}  // namespace

LiveSignalGuard::LiveSignalGuard(int fd, std::string_view leave) {
  g_leave_size.store(leave.size());
  g_leave_data.store(leave.data());
  g_leave_fd.store(fd);
  struct sigaction sa = {};
  sa.sa_handler = leave_live_view;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  ::sigaction(SIGINT, &sa, &old_int_);
  ::sigaction(SIGTERM, &sa, &old_term_);
}

LiveSignalGuard::~LiveSignalGuard() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  g_leave_fd.store(-1);
  g_leave_data.store(nullptr);
}

}  // namespace vmr
