/*
 * Detects a blocked thread by polling its /proc syscall entry and matching the futex address there
 * against a channel's memory range, while two atomics carry the thread's id and its return to the
 * poller.
 */
#include "support/thread_state.hpp"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "support/eventually.hpp"
#include "support/test_files.hpp"

namespace vmr::testing {

pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool thread_sleeps_in(pid_t tid, const WaitChannel& channel) {
  // "<call number> <six arguments in hex> <stack> <instruction>" while the thread is blocked in a
  // call; "running", or -1 and two addresses, otherwise.
  std::istringstream call(read_file("/proc/self/task/" + std::to_string(tid) + "/syscall"));
  long number = -1;
  uintptr_t word = 0;
  // "running" fails to parse as a number; the first argument of a futex call is its word's
  // address.
  if (!(call >> number >> std::hex >> word) || number != SYS_futex) return false;
  const auto begin = reinterpret_cast<uintptr_t>(channel.object);
  // Half-open range, so an empty channel (size 0) matches nothing.
  return word >= begin && word < begin + channel.size;
}

WaitChannel join_of_this_thread() {
  int* word = nullptr;
  if (::prctl(PR_GET_TID_ADDRESS, &word) != 0 || word == nullptr) return {};
  return {word, sizeof(*word)};
}

// thread_ is declared last, so both atomics are initialized before the new thread stores to them.
WaitingThread::WaitingThread(std::function<void()> call)
    : thread_([this, call = std::move(call)] {
        id_ = this_thread_id();
        call();
        returned_ = true;
      }) {}

WaitingThread::~WaitingThread() {
  // Blocks until the call returns, so whatever it waits for must be released first.
  if (thread_.joinable()) thread_.join();
}

bool WaitingThread::sleeps_in_the_call(const WaitChannel& channel) const {
  bool sleeps = false;
  eventually([&] {
    if (returned_) return true;
    const pid_t id = id_;
    // Zero means the id is not stored yet.
    sleeps = id != 0 && thread_sleeps_in(id, channel) && !returned_;
    return sleeps;
  });
  return sleeps && !returned_;
}

void WaitingThread::join() { thread_.join(); }

}  // namespace vmr::testing
