/*
 * Keeps one PubSub connection going and turns its messages into changes of the shared state. Each
 * round opens a socket, clears the failure record, sends two subscriptions and reads until
 * something ends it; the wait it returns goes through the back-off into the next round. The state
 * lock is held for the writes, not across network calls or sleeps, and set_live_status, which
 * locks for itself, is called outside those blocks.
 */
#include "tui/data/live_thread.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "core/fixed_format.hpp"
#include "core/json_util.hpp"
#include "core/net/tls_stream.hpp"
#include "core/net/websocket.hpp"
#include "tui/data/quit_wait.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

// Reads the clock before locking, so that seam does not run under the lock; text and time then
// change together.
void set_pubsub_error(AppState& state, std::string_view text) {
  const int64_t now = state.seams.now_unix_seconds();
  StateLock held(state);
  state.pubsub_error.assign(text);
  state.pubsub_error_time = now;
}

// Connects by the connect time-out (TLS for wss://, the peer checked against the URL's host),
// upgrades, and then lets the connection wait as long as it must.
Result<WsConnection> live_open(std::string_view url, std::string_view ca_file) {
  // One budget of 10 s counted from here: time spent on TCP is gone for the TLS handshake.
  const Deadline deadline = deadline_after_ms(kLiveConnectTimeoutMs);
  auto parts = ws_parse_any_url(url);
  if (!parts) return fail(parts.error());
  std::unique_ptr<ByteStream> stream;
  if (parts->secure) {
    auto tls = tls_connect(parts->host, parts->port, ca_file, deadline);
    if (!tls) return fail(tls.error());
    stream = std::move(*tls);
  } else {
    auto tcp = tcp_connect(parts->host, parts->port, deadline);
    if (!tcp) return fail(tcp.error());
    stream = std::move(*tcp);
  }
  auto conn = ws_connect_over(std::move(stream), *parts);
  // Left in place, the connect deadline would end a healthy connection once its 10 s had passed.
  if (conn) conn->stream->set_deadline(std::nullopt);
  return conn;
}

// Does not wait for the replies; they arrive in the read loop like other messages.
Result<void> live_subscribe(WsConnection& conn, const Pubkey& program_id) {
  auto program = live_program_subscription(program_id);
  if (!program) return fail(Error::NoSpaceLeft);
  if (auto r = ws_send_text(conn, kSlotSubscription); !r) return r;
  return ws_send_text(conn, *program);
}

// Reads until the server closes, a read fails or the quit flag is set; waits for the socket in
// slices so that the flag is seen.
void live_read_loop(AppState& state, WsConnection& conn) {
  while (!state.quit.load() && conn.connected) {
    // Bytes already in the reader do not make the socket readable, so waiting here could hold back
    // a message that has arrived.
    if (conn.reader.buffered() == 0) {
      auto ready = conn.stream->wait_readable(deadline_after_ms(kLiveReadSliceMs));
      if (!ready && ready.error() == Error::Timeout) continue;
      // Any other failure is left for the read to report.
    }
    auto message = ws_read_message(conn);
    if (!message) {
      set_pubsub_error(state, "WebSocket read error");
      tui_log(state, kLogWarning, "WS read error, reconnecting...");
      return;
    }
    // A successful read without a message means that the server closed the connection.
    if (!*message) {
      set_pubsub_error(state, "WebSocket closed by server");
      tui_log(state, kLogWarning, "WS closed by server");
      return;
    }
    live_handle_message(state, (*message)->text());
  }
}

void live_slot_notification(AppState& state, const Json& params) {
  const Json* result =
      params.is_object() && params.contains("result") ? &params["result"] : nullptr;
  if (result == nullptr || !result->is_object() || !result->contains("slot")) return;
  const Json& slot = (*result)["slot"];
  if (!slot.is_number_unsigned()) return;  // the reader keeps every whole number >= 0 unsigned
  StateLock held(state);
  // The latest message wins: a lower slot replaces a higher one too.
  state.current_slot = json_value_as_u64(slot);
  notify_subscribers(state.subscribers, kEventSlotChanged);
}

// Checks and decodes everything before taking the lock, so a malformed message is dropped without
// holding up other threads.
void live_program_notification(AppState& state, const Json& params) {
  if (!params.is_object() || !params.contains("result")) return;
  const Json& result = params["result"];
  if (!result.is_object() || !result.contains("value")) return;
  const Json& value = result["value"];
  if (!value.is_object() || !value.contains("pubkey") || !value.contains("account")) return;
  const Json& pubkey = value["pubkey"];
  if (!pubkey.is_string()) return;
  auto key = pubkey_from_base58(pubkey.get_ref<const std::string&>());
  if (!key) return;
  auto text = json_get_account_data(value["account"]);
  if (!text) return;
  auto data = base64_decode(*text);
  if (!data) return;
  StateLock held(state);
  if (pool_map_upsert(held, state.pool_map, *key, *data)) {
    notify_subscribers(state.subscribers, kEventPoolsChanged);
  }
}

}  // namespace

// Doubled braces in the format stand for single ones. The fixed text with 1024 filled in is 118
// characters and a key at most 44, so the longest result is 162 of 256.
std::optional<std::string> live_program_subscription(const Pubkey& program_id) {
  std::array<char, kPubkeyBase58Max> key_text;
  const std::string_view key = pubkey_to_base58(program_id, key_text);
  std::array<char, 256> buffer;
  auto text = format_fixed(
      buffer,
      R"({{"jsonrpc":"2.0","id":2,"method":"programSubscribe","params":["{}",{{"encoding":"base64","filters":[{{"dataSize":{}}}]}}]}})",
      key, kLivePoolAccountSize);
  if (!text) return std::nullopt;
  return std::string(*text);
}

void live_handle_message(AppState& state, std::string_view text) {
  auto parsed = json_parse(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& message = *parsed;
  auto method = json_get_string(message, "method");
  // Replies to the two subscriptions carry an id and a result but no method, so they end here.
  if (!method || !message.contains("params")) return;
  if (*method == "slotNotification") {
    live_slot_notification(state, message["params"]);
  } else if (*method == "programNotification") {
    live_program_notification(state, message["params"]);
  }
}

uint64_t live_connect_once(const LiveThreadStart& start, uint64_t wait) {
  AppState& state = *start.state;
  auto conn = live_open(start.url, start.ca_file);
  if (!conn) {
    set_pubsub_error(state, "WebSocket connect failed");
    tui_log(state, kLogError, "WS connection failed");
    return wait;
  }
  {
    // Cleared before set_live_status, so listeners told of the connection find no old failure. The
    // block must close first, because the lock is not re-entrant.
    StateLock held(state);
    state.reconnect_count = 0;
    state.reconnect_backoff_ms = 0;
    state.pubsub_error.clear();
  }
  set_live_status(state, true, true);
  tui_log(state, kLogInfo, "WebSocket connected");

  // A failed send skips the reading, yet the round still counts as connected and returns the first
  // wait.
  if (live_subscribe(*conn, start.program_id)) live_read_loop(state, *conn);
  ws_close(*conn);
  return kLiveFirstWaitMs;
}

uint64_t live_back_off(AppState& state, uint64_t wait) {
  bool reachable;
  {
    StateLock held(state);
    // Passed back as found: this round lost only the live updates.
    reachable = state.reachable;
  }
  set_live_status(state, false, reachable);
  {
    StateLock held(state);
    ++state.reconnect_count;
    state.reconnect_backoff_ms = wait;
  }
  sleep_unless_quit(state, wait, kLiveSleepSliceMs);
  // After 16000 comes min(32000, 30000) = 30000, which then repeats. The state shows the wait
  // being slept, not this next one.
  return std::min(wait * 2, kLiveMaxWaitMs);
}

int tui_ws_live_thread(LiveThreadStart start) {
  AppState& state = *start.state;
  uint64_t wait = kLiveFirstWaitMs;
  for (;;) {
    if (state.quit.load()) return 0;
    wait = live_connect_once(start, wait);
    // Quitting during a round skips the back-off, so no reconnect is counted and the connection is
    // not marked down.
    if (state.quit.load()) return 0;
    wait = live_back_off(state, wait);
  }
}

}  // namespace vmr::tui
