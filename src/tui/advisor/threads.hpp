// The advisor's two threads inside the terminal application. The chat worker greets the user,
// waits for the initial load and answers every line the AI panel hands over; the monitor posts
// connection and new-pool notices, runs the scans every minute, reflects every five minutes and
// keeps the boards' agent presence. Each loop is built around one step that tests drive with the
// time and the state they choose; the loops sleep in one-second slices so that shutdown is
// noticed within a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tui/advisor/advisor_context.hpp"

namespace vmr::tui {

struct AppState;

// What the monitor remembers from one cycle to the next.
struct MonitorMemory {
  bool has_key = false;   // an API key existed when the monitor started
  bool ws_seen = false;   // the WebSocket state last announced
  size_t pool_count = 0;  // pools seen last cycle; 0 announces nothing
  uint8_t risk_count = 0;
  uint8_t scout_count = 0;
};

// The check question the monitor hands to the chat worker after a reflection when a key exists.
inline constexpr std::string_view kAdvisorCheckQuestion =
    "Run a quick portfolio and market check. Call the tools you need (check_balance, risk_scan, "
    "scout_scan, list_pools, farm_check) then give a brief summary: 1) Risk issues (if any) 2) "
    "Notable opportunities 3) Urgent actions needed. Be concise. If nothing notable, say 'All "
    "clear.'";

// One monitor cycle at `now` (Unix seconds): notices, the scans, the reflection and the social
// cycle, each when its cadence is due. Takes the state lock itself, piece by piece.
void advisor_monitor_cycle(AppState& state, MonitorMemory& memory, int64_t now);

// What the chat worker answers with.
struct ChatWorkerSettings {
  std::optional<std::string> api_key;
  std::string model;  // VELMOR_MODEL, else "vmr-pro"
  const AdvisorRoads* roads = &advisor_roads();
  Settings settings;  // what the model road reads its addresses from (advisor_chat_settings's)
};

// The API key (load_api_key) and the model name of `settings`, which it keeps.
ChatWorkerSettings advisor_chat_settings(const Settings& settings);

// The greeting, which says whether the model is in use.
void advisor_chat_greet(AppState& state, bool has_key);
// After the initial load: the status line and "Loaded N pools, ..." with the loaded counts.
void advisor_chat_announce_load(AppState& state);
// Takes the pending input, if any, and answers it (the thinking flag set meanwhile); true when
// there was one. A post the model asked for meanwhile is put before the user in the chat.
bool advisor_chat_step(AppState& state, const ChatWorkerSettings& settings);

// Whether the advisor threads should go on: agents running and no quit.
bool advisor_running(const AppState& state);

// Thread bodies; each returns once the agents-running flag is clear or the quit flag set.
void advisor_chat_thread(AppState& state, const Settings& settings);
void advisor_monitor_thread(AppState& state, const Settings& settings);

}  // namespace vmr::tui
