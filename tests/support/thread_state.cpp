#include "support/thread_state.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "support/eventually.hpp"
#include "support/test_files.hpp"

namespace vmr::testing {

pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool thread_sleeps(pid_t tid) {
  // The state is the field after the name, which ends at the last ')'.
  const std::string stat = read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

namespace {

// The thread's context switches so far, voluntary and not, from /proc/self/task/<tid>/status;
// none when it has ended.
std::optional<uint64_t> thread_switches(pid_t tid) {
  std::istringstream status(read_file("/proc/self/task/" + std::to_string(tid) + "/status"));
  std::optional<uint64_t> total;
  for (std::string line; std::getline(status, line);) {
    for (std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      if (line.starts_with(key)) total = total.value_or(0) + std::stoull(line.substr(key.size()));
    }
  }
  return total;
}

}  // namespace

bool thread_sleeps_in(pid_t tid, const WaitChannel& channel) {
  // "<call number> <six arguments in hex> <stack> <instruction>" while the thread is blocked in a
  // call; "running", or -1 and two addresses, otherwise.
  std::istringstream call(read_file("/proc/self/task/" + std::to_string(tid) + "/syscall"));
  long number = -1;
  uintptr_t word = 0;
  if (!(call >> number >> std::hex >> word) || number != SYS_futex) return false;
  const auto begin = reinterpret_cast<uintptr_t>(channel.object);
  return word >= begin && word < begin + channel.size;
}

bool thread_sleeps_throughout(pid_t tid, std::chrono::milliseconds span) {
  const std::optional<uint64_t> before = thread_switches(tid);
  if (!before || !thread_sleeps(tid)) return false;
  std::this_thread::sleep_for(span);
  return thread_sleeps(tid) && thread_switches(tid) == before;
}

WaitingThread::WaitingThread(std::function<void()> call)
    : thread_([this, call = std::move(call)] {
        id_ = this_thread_id();
        call();
        returned_ = true;
      }) {}

WaitingThread::~WaitingThread() {
  if (thread_.joinable()) thread_.join();
}

bool WaitingThread::sleeps_in_the_call(const WaitChannel& channel) const {
  bool sleeps = false;
  eventually([&] {
    if (returned_) return true;
    const pid_t id = id_;
    sleeps = id != 0 && thread_sleeps_in(id, channel) && !returned_;
    return sleeps;
  });
  return sleeps && !returned_;
}

void WaitingThread::join() { thread_.join(); }

}  // namespace vmr::testing
