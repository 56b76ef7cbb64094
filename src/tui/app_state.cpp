/*
 * Updates the connection flags and tells the listeners in one locked step, working from a copy of
 * their table.
 */
#include "tui/app_state.hpp"

#include <mutex>

#include "core/clock.hpp"

namespace vmr::tui {

void set_live_status(AppState& state, bool ws_live, bool reachable) {
  std::unique_lock guard(state.lock);
  state.ws_live = ws_live;
  state.reachable = reachable;
  // An unreachable report keeps the older stamp, so the last successful contact stays known.
  if (reachable) state.last_contact = now_unix_seconds();
  notify_subscribers(state.subscribers, kEventLiveStatusChanged);
}

void notify_subscribers(const SubscriberTable& table, int32_t event) {
  const SubscriberTable copy = table;
  for (const Subscriber& s : copy) {
    if (s.active != 0 && s.callback != nullptr) s.callback(event, s.arg);
  }
}

}  // namespace vmr::tui
