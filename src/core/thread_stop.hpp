// A stop for the long waits of one thread. A thread that a closing program must not wait for (the
// terminal application's background threads) installs a scope with its stop flag; from the moment
// the flag says stop, every child process the thread runs through run_child (every curl of a
// JSON-RPC call or a service request) is killed and its run ends with EndOfStream, a run asked
// for afterwards starts nothing, and the waits between a request's attempts end early. The thread
// then sees its own flag and ends, so joining it never waits on a request in flight. Its sleeps
// through Seams (every wait of the terminal application's threads) end within a slice too.
#pragma once

#include <cstdint>
#include <functional>

#include "core/seams.hpp"

namespace vmr {

// How long a slice of a stoppable thread's wait lasts: how soon the wait sees its stop.
inline constexpr uint64_t kThreadStopSliceMs = 50;

class ThreadStopScope {
 public:
  // `stop` is asked from the calling thread only, often (every few tens of milliseconds while a
  // child runs), so it must be cheap. Scopes nest: while an inner one lives, every one is asked.
  explicit ThreadStopScope(std::function<bool()> stop);
  ~ThreadStopScope();
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;

  // Whether a scope of the calling thread says stop (false without one).
  static bool requested();
  // Whether the calling thread has a scope.
  static bool active();

 private:
  std::function<bool()> stop_;
  const ThreadStopScope* outer_;
};

// Sleeps `ms` through `seams`; returns false at once when the calling thread's stop is
// requested, before or during the wait (which then ends within a slice), and true once the whole
// wait has passed.
bool sleep_unless_stopped(const Seams& seams, uint64_t ms);

}  // namespace vmr
