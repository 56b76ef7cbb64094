// Whether a thread of this process sleeps in a wait (a lock, a condition variable, a join, a read):
// once a thread that has nothing else to wait for sleeps, a check that it has not gone on past its
// wait is made after the event that proves it could have.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

namespace vmr::testing {

// The calling thread's id, as /proc/self/task names it.
pid_t this_thread_id();

// Whether the thread `tid` of this process sleeps now: the state /proc/self/task/<tid>/stat gives
// is S (a wait that a wake ends). False for a thread that runs, waits to run, or has ended.
bool thread_sleeps(pid_t tid);

// A wait a thread sleeps in, told by the system call it sleeps in: a futex whose word lies within
// an object (a lock, a condition variable, or an object that holds the ones it waits on).
struct WaitChannel {
  const void* object = nullptr;
  size_t size = 0;
};

// The futex waits on `object`'s own locks and condition variables.
template <class T>
WaitChannel futex_within(const T& object) {
  return {&object, sizeof(T)};
}

// Whether the thread `tid` of this process sleeps now in a futex wait on a word within `channel`'s
// object, as /proc/self/task/<tid>/syscall shows it (the call and its arguments of a thread that
// does not run). False for a thread that runs, sleeps in any other wait, or has ended.
bool thread_sleeps_in(pid_t tid, const WaitChannel& channel);

// Whether the thread `tid` sleeps in one wait for all of `span`: asleep when looked at first and
// last, and never woken between (its count of context switches unchanged). A short wait of a lock
// taken for a moment ends well within a span of some milliseconds; a join does not.
bool thread_sleeps_throughout(pid_t tid, std::chrono::milliseconds span);

// A thread of its own for one call that is to wait (a push into a full queue, a lock another
// thread holds): it notes its id, makes the call and notes its return, nothing else.
class WaitingThread {
 public:
  explicit WaitingThread(std::function<void()> call);
  ~WaitingThread();  // joins
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;

  // Waits until the thread sleeps in `channel`, the call's wait, or the call has returned (at
  // most kEventCeiling); true when it sleeps there before the call returned.
  bool sleeps_in_the_call(const WaitChannel& channel) const;
  void join();

 private:
  std::atomic<pid_t> id_{0};
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

}  // namespace vmr::testing
