/*
 * Passes events through a ring of slots guarded by one lock. Writers append through `store` and
 * readers advance `read_`; each side wakes the other through its own condition variable. `store`
 * and `take_all` take no lock themselves, so their callers must hold it. Once the queue is
 * stopped, the waits end and events still queued are no longer handed out.
 */
#include "tui/state/event_queue.hpp"

#include <algorithm>

namespace vmr::tui {

void TuiEventQueue::store(const TuiEvent& event) {
  const bool was_empty = used() == 0;
  // Index 600 is slot 88. As 1,024 is a multiple of 512, the wrap from 1,023 to 0 moves from slot
  // 511 to slot 0.
  slots_[write_ % kEventQueueSlots] = event;
  write_ = (write_ + 1) % kIndexModulus;
  if (was_empty) not_empty_.notify_all();
}

bool TuiEventQueue::push(const TuiEvent& event) {
  std::unique_lock guard(lock_);
  not_full_.wait(guard, [this] { return stopped_ || used() < kEventQueueSlots; });
  if (stopped_) return false;
  store(event);
  return true;
}

bool TuiEventQueue::push_or_drop(const TuiEvent& event) {
  std::lock_guard guard(lock_);
  if (stopped_ || used() >= kEventQueueSlots) return false;
  store(event);
  return true;
}

bool TuiEventQueue::push_all(std::span<const TuiEvent> events) {
  while (!events.empty()) {
    std::unique_lock guard(lock_);
    not_full_.wait(guard, [this] { return stopped_ || used() < kEventQueueSlots; });
    if (stopped_) return false;
    // With 700 events and an empty queue, the first round stores 512 and the next waits for room
    // for the other 188.
    const size_t room = kEventQueueSlots - used();
    const size_t n = std::min(room, events.size());
    for (size_t i = 0; i < n; ++i) store(events[i]);
    events = events.subspan(n);
  }
  return true;
}

size_t TuiEventQueue::take_all(std::span<TuiEvent, kEventQueueSlots> out) {
  const size_t n = used();
  for (size_t i = 0; i < n; ++i) {
    out[i] = slots_[read_ % kEventQueueSlots];
    read_ = (read_ + 1) % kIndexModulus;
  }
  if (n > 0) not_full_.notify_all();
  return n;
}

std::optional<size_t> TuiEventQueue::pop_all(std::span<TuiEvent, kEventQueueSlots> out) {
  std::unique_lock guard(lock_);
  not_empty_.wait(guard, [this] { return stopped_ || used() > 0; });
  if (stopped_) return std::nullopt;
  return take_all(out);
}

std::optional<size_t> TuiEventQueue::pop_all_until(std::span<TuiEvent, kEventQueueSlots> out,
                                                   std::chrono::steady_clock::time_point until) {
  std::unique_lock guard(lock_);
  // The result is not needed: after a timeout the queue is empty, and `take_all` returns 0.
  not_empty_.wait_until(guard, until, [this] { return stopped_ || used() > 0; });
  if (stopped_) return std::nullopt;
  return take_all(out);
}

std::optional<TuiEvent> TuiEventQueue::pop() {
  std::unique_lock guard(lock_);
  not_empty_.wait(guard, [this] { return stopped_ || used() > 0; });
  if (stopped_) return std::nullopt;
  const bool was_full = used() == kEventQueueSlots;
  TuiEvent event = slots_[read_ % kEventQueueSlots];
  read_ = (read_ + 1) % kIndexModulus;
  if (was_full) not_full_.notify_one();
  return event;
}

void TuiEventQueue::stop() {
  {
    // Set under the lock, so a waiter cannot test the flag, miss the wake-up and then sleep.
    std::lock_guard guard(lock_);
    stopped_ = true;
  }
  not_full_.notify_all();
  not_empty_.notify_all();
}

size_t TuiEventQueue::size() const {
  std::lock_guard guard(lock_);
  return used();
}

}  // namespace vmr::tui
