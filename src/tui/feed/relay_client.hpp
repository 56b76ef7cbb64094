// The relay client: the background thread that keeps one WebSocket-over-TLS connection to the board
// relay. It subscribes to the board list and to new board messages (each received event goes to
// the intake, relay_intake.hpp), asks for older messages of a board when the feed's keys request
// them, sends the posts queued in the relay outbox, records the relay's acknowledgements of them,
// and reconnects with a growing back-off until the quit flag is set.
//
// The thread alone uses its RelaySession and its connection; it shares the AppState through the
// state lock, which it holds only for short copies and updates, never across a network step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/net/websocket.hpp"
#include "social/store/store.hpp"
#include "tui/feed/relay_session.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

// How long the poll loop waits for data before it sends, asks for history and pings.
inline constexpr uint64_t kRelayPollMs = 500;
// The bound of one network step: connecting (TCP, TLS, upgrade), reading the rest of a frame that
// has begun, sending.
inline constexpr uint64_t kRelayStepMs = 10000;
inline constexpr uint64_t kRelayFirstDelayMs = 1000;
inline constexpr uint64_t kRelayMaxDelayMs = 30000;
inline constexpr uint64_t kRelayWaitSliceMs = 1000;  // how soon a back-off sees the quit flag
inline constexpr int64_t kRelayPingSeconds = 30;
inline constexpr int64_t kRelayLiveWindowSeconds = 604800;  // a week

// The thread body: connects, runs the session and reconnects after 1 to 30 s until the quit flag
// is set. Failures go to the event log and, once per change of error, to standard error.
void chan_relay_thread(RelaySession& session);

// Attaches the open store: the session takes its seen keys and newest time and writes to it.
void relay_session_attach_store(RelaySession& session, ChanStore& store);

// One connection from URL to close: "wss://" over TLS, "ws://" over plain TCP (port 80 unless
// given). Errors (nothing was subscribed): InvalidUrl for any other URL, ConnectFailed, TlsFailed,
// WsFailed (each logged; an upgrade reply without the right Sec-WebSocket-Accept too), SendFailed
// when a subscription could not be sent; after the subscription, StreamTooLong, InsufficientData
// or InvalidData when the relay sent a message over the limit, cut a frame or a fragmented
// message, or broke one off with a new message or a close frame (logged with what it did).
// Success: the connection was subscribed and its poll loop has ended.
Result<void> relay_run_connection(RelaySession& session);

// Marks every pending acknowledgement invalid.
void relay_session_reset(RelaySession& session);

// Replays the board from the store once (when one is attached), then opens the "hist"
// subscription for the board's messages up to `until`.
void relay_request_history(RelaySession& session, WsConnection& conn, uint8_t board, int64_t until);

// Takes the feed's history request, if any: sent at once, or queued while a history subscription
// is open (with 8 queued, the oldest entry's until time is lowered instead).
void relay_take_history_request(RelaySession& session, WsConnection& conn);

// Says goodbye with a close frame (status 1000) when the connection is still marked connected,
// then closes it.
void relay_session_close(WsConnection& conn);

// The subscriptions: the board list, the live messages since `since`, and the history of board
// `tag` (escaped here) up to `until`. The views point into `buffer`; NoSpaceLeft when one does
// not fit (128 bytes for the live one, 256 for the history).
inline constexpr std::string_view kRelayBoardsRequest =
    R"(["REQ","vmr-boards",{"kinds":[40],"#t":["velmor"],"limit":20}])";
inline constexpr std::string_view kRelayHistoryClose = R"(["CLOSE","hist"])";
Result<std::string_view> relay_live_request(std::span<char, 128> buffer, int64_t since);
Result<std::string_view> relay_history_request(std::span<char, 256> buffer, std::string_view tag,
                                               int64_t until);

// The since of the live subscription: a week back, or just after the newest stored event when
// that is later.
int64_t relay_live_since(int64_t newest_stored_time, int64_t now);

// Handles one received text message: an OK, an end of stored events, or an event for the intake.
// Shorter and other messages are ignored.
void relay_handle_message(RelaySession& session, WsConnection& conn, std::string_view message);

}  // namespace vmr::tui
