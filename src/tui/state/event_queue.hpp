// The queue through which the input reader and the ticker hand events to the render loop: 512
// slots, one lock and two condition variables. Its lock is never taken while the state lock is
// held, nor the other way round.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "tui/state/tui_event.hpp"

namespace vmr::tui {

inline constexpr size_t kEventQueueSlots = 512;

class TuiEventQueue {
 public:
  // Waits while the queue is full, then appends. False, without waiting further, once the queue
  // is stopped (stop() wakes a push that is waiting).
  bool push(const TuiEvent& event);
  // Appends unless the queue is full or stopped; false when the event was dropped.
  bool push_or_drop(const TuiEvent& event);
  // Appends every event in order, as many at a time as there is room for, waiting while the queue
  // is full. False once the queue is stopped (the events not yet appended are dropped).
  bool push_all(std::span<const TuiEvent> events);
  // Waits while the queue is empty, then takes the oldest event. None once the queue is stopped.
  std::optional<TuiEvent> pop();
  // Waits while the queue is empty, then takes every queued event, oldest first, into `out`
  // (which holds kEventQueueSlots); their number. None once the queue is stopped.
  std::optional<size_t> pop_all(std::span<TuiEvent, kEventQueueSlots> out);
  // The same, waiting no longer than `until`: 0 when nothing came by then.
  std::optional<size_t> pop_all_until(std::span<TuiEvent, kEventQueueSlots> out,
                                      std::chrono::steady_clock::time_point until);
  // Refuses every later push and wakes every waiter, so that a full queue never holds up quitting.
  void stop();
  size_t size() const;

 private:
  // Indices count modulo 1,024 so that empty (equal) and full (512 apart) differ.
  static constexpr uint16_t kIndexModulus = 2 * kEventQueueSlots;
  size_t used() const { return (write_ + kIndexModulus - read_) % kIndexModulus; }
  void store(const TuiEvent& event);
  size_t take_all(std::span<TuiEvent, kEventQueueSlots> out);

  mutable std::mutex lock_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::array<TuiEvent, kEventQueueSlots> slots_{};
  uint16_t read_ = 0;
  uint16_t write_ = 0;
  bool stopped_ = false;
};

}  // namespace vmr::tui
