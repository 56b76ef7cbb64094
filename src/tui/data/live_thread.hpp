// The live-update thread: a Solana PubSub connection (ws:// or wss://) that subscribes to slot
// changes and to the protocol program's pool accounts, and writes each notification into the
// shared state and its pool map. A failed or dropped connection is retried after 1 s, then 2, 4,
// 8, 16 and every 30 s while it keeps failing; a connection that was up starts again at 1 s.
//
// The thread is its rounds: live_connect_once (one connection and its reading) and live_back_off
// (the wait before the next), which tests drive one by one. Reads wait at most
// kLiveReadSliceMs before looking at the quit flag again, and the back-off sleeps through core's
// sleeper in slices of kLiveSleepSliceMs, so shutdown is seen within about a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base58.hpp"

namespace vmr::tui {

struct AppState;

inline constexpr uint64_t kLiveFirstWaitMs = 1000;
inline constexpr uint64_t kLiveMaxWaitMs = 30000;
inline constexpr uint64_t kLiveReadSliceMs = 1000;
inline constexpr uint64_t kLiveSleepSliceMs = 100;
// Connecting, the TLS handshake and the upgrade must be done by then.
inline constexpr uint64_t kLiveConnectTimeoutMs = 10000;
// Pool accounts are this size; the program subscription asks for no other.
inline constexpr uint64_t kLivePoolAccountSize = 1024;

inline constexpr std::string_view kSlotSubscription =
    R"({"jsonrpc":"2.0","id":1,"method":"slotSubscribe"})";

// What the thread is started with. `state` must outlive the thread.
struct LiveThreadStart {
  AppState* state = nullptr;
  std::string url;  // the network's PubSub endpoint, ws:// or wss://
  Pubkey program_id;
  std::string ca_file;  // the authorities a wss:// endpoint is checked against; empty: the system's
};

// The program subscription for `program_id`, built in a 256-byte buffer; none when it does not
// fit there.
std::optional<std::string> live_program_subscription(const Pubkey& program_id);

// Acts on one received text: a slot notification sets the current slot and tells the listeners
// (event 9); a program notification goes through pool_map_upsert under its account key and, when
// that succeeds, tells them (event 0). Everything else, and text that is not JSON, is dropped.
// Takes the lock itself.
void live_handle_message(AppState& state, std::string_view text);

// One round's connection: connects to `start.url`, marks the connection up, subscribes and reads
// until the server closes, a read fails or the quit flag is set, then closes. Returns the wait
// before the next attempt: `wait` unchanged when the connection could not be made, else
// kLiveFirstWaitMs.
uint64_t live_connect_once(const LiveThreadStart& start, uint64_t wait);

// The back-off after a round: marks the connection down, counts the reconnect, records `wait` and
// sleeps it (in slices, ending early when the quit flag is set). Returns the next wait: twice
// `wait`, at most kLiveMaxWaitMs.
uint64_t live_back_off(AppState& state, uint64_t wait);

// The thread's body: rounds of live_connect_once and live_back_off until the quit flag is set.
// Returns 0.
int tui_ws_live_thread(LiveThreadStart start);

}  // namespace vmr::tui
