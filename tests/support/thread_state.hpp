// Whether a thread of this process sleeps in a given wait (a lock, a condition variable, a join),
// told by the futex it sleeps on: once it sleeps there, a check that it has not gone on past that
// wait is made after the event that proves it could have.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace vmr::testing {

// The calling thread's id, as /proc/self/task names it.
pid_t this_thread_id();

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

// The wait of a join of the calling thread: a futex on the word the system clears when the thread
// ends (its clear-child-tid address, as prctl(PR_GET_TID_ADDRESS) gives it), which a join sleeps
// on. Names no object where the system does not give the address.
WaitChannel join_of_this_thread();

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
