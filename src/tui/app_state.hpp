// The terminal application's shared state: one record behind one exclusive lock, read and
// written by the render loop and the background threads, and the table of listeners that are
// told when the data behind it changes.
#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>

namespace vmr::tui {

// Event numbers handed to listeners.
inline constexpr int32_t kEventPoolsChanged = 0;
inline constexpr int32_t kEventSlotChanged = 9;
inline constexpr int32_t kEventLiveStatusChanged = 10;

// One listener slot. A slot whose `active` is 0 is free.
struct Subscriber {
  void (*callback)(int32_t event, uint64_t arg) = nullptr;
  uint64_t arg = 0;  // handed back to the callback unchanged
  uint8_t active = 0;
};

inline constexpr size_t kMaxSubscribers = 32;
using SubscriberTable = std::array<Subscriber, kMaxSubscribers>;

struct AppState {
  // Taken exclusively for every change; not re-entrant, so nothing called under it takes it again.
  std::shared_mutex lock;
  bool ws_live = false;      // live updates arrive over the WebSocket
  bool reachable = false;    // the chain data source answered lately
  int64_t last_contact = 0;  // Unix seconds of the last successful contact
  SubscriberTable subscribers{};
};

// Records the live-data state under the lock: sets `ws_live` and `reachable`, stamps
// `last_contact` with the current time when `reachable`, and tells the listeners
// (kEventLiveStatusChanged) while still holding the lock, so callbacks must not take it.
void set_live_status(AppState& state, bool ws_live, bool reachable);

// Calls every active listener in table order with `event` and its own argument. Takes no lock:
// the caller decides. The table is copied first, so changes a callback makes to it do not affect
// the calls already under way.
void notify_subscribers(const SubscriberTable& table, int32_t event);

}  // namespace vmr::tui
