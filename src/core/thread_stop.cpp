/*
 * Chains a thread's stop scopes through a thread-local pointer to the innermost, which requested()
 * follows outwards until one says stop. Scopes must end in reverse order on their own thread,
 * since each destructor restores the pointer its constructor found.
 */
#include "core/thread_stop.hpp"

#include <utility>

namespace vmr {
namespace {

thread_local const ThreadStopScope* t_innermost = nullptr;

}  // namespace

ThreadStopScope::ThreadStopScope(std::function<bool()> stop)
    : stop_(std::move(stop)), outer_(t_innermost) {
  t_innermost = this;
}

ThreadStopScope::~ThreadStopScope() { t_innermost = outer_; }

bool ThreadStopScope::requested() {
  for (const ThreadStopScope* scope = t_innermost; scope != nullptr; scope = scope->outer_) {
    if (scope->stop_ && scope->stop_()) return true;
  }
  return false;
}

bool ThreadStopScope::active() { return t_innermost != nullptr; }

bool sleep_unless_stopped(const Seams& seams, uint64_t ms) {
  if (ThreadStopScope::requested()) return false;
  seams.sleep_ms(ms);
  return !ThreadStopScope::requested();
}

}  // namespace vmr
