#include "tui/feed/relay_client.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/clock.hpp"
#include "core/fixed_format.hpp"
#include "core/hex.hpp"
#include "core/net/stream.hpp"
#include "core/net/tls_stream.hpp"
#include "core/output.hpp"
#include "core/strings.hpp"
#include "social/chan/escape.hpp"
#include "tui/data/quit_wait.hpp"
#include "tui/feed/history_store.hpp"
#include "tui/feed/relay_intake.hpp"

namespace vmr::tui {
namespace {

constexpr std::string_view kOkPrefix = R"(["OK")";
constexpr std::string_view kEosePrefix = R"(["EOSE")";
constexpr std::string_view kEventPrefix = R"(["EVENT")";
constexpr size_t kMinMessage = 10;
constexpr size_t kMinEvent = 20;
constexpr size_t kMinAck = 15;
constexpr size_t kReasonMax = 50;

void set_connected(AppState& state, bool connected) {
  StateLock held(state);
  state.feed.relay_connected = connected;
}

void set_history_loading(AppState& state, bool loading) {
  StateLock held(state);
  state.feed.history_loading = loading;
}

// Bounds the connection's next reads and writes to `ms` from now.
void arm(WsConnection& conn, uint64_t ms) { conn.stream->set_deadline(deadline_after_ms(ms)); }

// The relay's OK for a post: a refusal is logged with its reason, an acceptance marks the post.
void take_ack(RelaySession& session, std::string_view message) {
  if (message.size() < kMinAck) return;
  uint32_t prefix = 0;
  for (char c : message.substr(7, 8)) {
    const int v = hex_digit_value(c);
    if (v < 0) {
      prefix = 0;
      break;
    }
    prefix = (prefix << 4) | static_cast<uint32_t>(v);
  }
  RelayAck* match = nullptr;
  for (RelayAck& ack : session.acks) {
    if (prefix != 0 && ack.valid && ack.id_prefix == prefix) {
      match = &ack;
      break;
    }
  }
  if (message.find(",false,") != std::string_view::npos) {
    std::string_view reason = "unknown";
    const size_t comma = message.rfind(",\"");
    if (comma != std::string_view::npos) {
      const size_t start = comma + 2;
      const size_t end = message.find('"', start);
      if (end != std::string_view::npos) reason = message.substr(start, end - start);
    }
    tui_log(session.state, 1, "vmrchan: rejected: " + std::string(utf8_prefix(reason, kReasonMax)));
    if (match) match->valid = false;
    return;
  }
  if (!match) return;
  {
    StateLock held(session.state);
    session.state.feed.feed.slots[match->feed_slot % kFeedRingSlots].status = kStatusAcked;
  }
  match->valid = false;
}

// The pending acknowledgements stay: a post sent before the live subscription's end of stored
// events is answered after it, since the relay answers messages in the order they came.
void take_eose(RelaySession& session, WsConnection& conn, std::string_view message) {
  if (message.find("\"hist\"") == std::string_view::npos) return;
  session.history_in_flight = false;
  set_history_loading(session.state, false);
  (void)relay_send(conn, kRelayHistoryClose);
  if (session.history_count == 0) return;
  const RelayHistoryEntry next = session.history_queue[session.history_head];
  session.history_head = static_cast<uint8_t>((session.history_head + 1) % kRelayHistoryQueue);
  --session.history_count;
  relay_request_history(session, conn, next.board, next.until);
}

}  // namespace

void relay_take_history_request(RelaySession& session, WsConnection& conn) {
  uint8_t board = 0;
  int64_t until = 0;
  {
    StateLock held(session.state);
    FeedState& feed = session.state.feed;
    if (!feed.history_request) return;
    board = feed.history_board;
    until = feed.history_until;
    feed.history_request = false;
  }
  if (until <= 0) return;
  if (!session.history_in_flight) {
    relay_request_history(session, conn, board, until);
    return;
  }
  if (session.history_count < kRelayHistoryQueue) {
    const size_t at = (session.history_head + session.history_count) % kRelayHistoryQueue;
    session.history_queue[at] = RelayHistoryEntry{until, board};
    ++session.history_count;
    return;
  }
  RelayHistoryEntry& head = session.history_queue[session.history_head];
  head.until = std::min(head.until, until);
}

namespace {

// How a read of frames ended.
enum class ReadOutcome { Message, Idle, Failed, Breach };

// A relay that broke the protocol (`e` is one of the breaches of ws_breach_text): logged with what
// it did and kept in `breach`; no close frame may follow.
ReadOutcome take_breach(RelaySession& session, WsConnection& conn, Error e, Error& breach) {
  tui_log(session.state, 1, "vmrchan: the relay " + std::string(ws_breach_text(e)));
  conn.connected = false;
  breach = e;
  return ReadOutcome::Breach;
}

// Reads frames until a text or binary message arrives, answering pings on the way; after a
// control frame or a fragment with nothing more received yet it returns Idle, so that the poll loop
// waits for the next frame (and watches the quit flag) rather than a read. Fragments are joined in
// `joiner`, which keeps a message begun across turns. A closed or failed connection is logged;
// `conn.connected` is cleared when no close frame may follow.
ReadOutcome read_message(RelaySession& session, WsConnection& conn, WsMessageJoiner& joiner,
                         std::vector<uint8_t>& payload, Error& breach) {
  for (;;) {
    auto header = ws_read_frame_header(conn.reader);
    if (!header) {
      // The end of the stream inside a fragmented message cuts the message.
      const bool cut = header.error() == Error::InsufficientData ||
                       (header.error() == Error::EndOfStream && joiner.partial);
      if (cut) return take_breach(session, conn, Error::InsufficientData, breach);
      const bool ended = header.error() == Error::EndOfStream;
      tui_log(session.state, 1, ended ? "vmrchan: connection closed" : "vmrchan: read error");
      if (ended) conn.connected = false;
      return ReadOutcome::Failed;
    }
    if (auto admitted = joiner.admit(*header); !admitted) {
      return take_breach(session, conn, admitted.error(), breach);
    }
    payload.assign(static_cast<size_t>(header->payload_length), 0);
    if (!payload.empty()) {
      if (auto read = ws_read_exact(conn.reader, payload); !read) {
        if (read.error() == Error::EndOfStream) {
          return take_breach(session, conn, Error::InsufficientData, breach);
        }
        tui_log(session.state, 1, "vmrchan: read error");
        conn.connected = false;
        return ReadOutcome::Failed;
      }
    }
    if (header->masked) ws_unmask(payload, header->mask_key);
    if (auto message = joiner.take(*header, payload)) {
      payload = std::move(message->payload);
      return ReadOutcome::Message;
    }
    switch (header->opcode) {
      case kWsOpPing:
        if (!ws_write_pong_frame(conn.writer, payload) || !conn.writer.flush()) {
          tui_log(session.state, 1, "vmrchan: read error");
          return ReadOutcome::Failed;
        }
        break;
      case kWsOpClose:
        tui_log(session.state, 1, "vmrchan: connection closed");
        conn.connected = false;
        return ReadOutcome::Failed;
      default:
        break;  // fragments, pong, reserved: skipped
    }
    if (conn.reader.buffered() == 0) return ReadOutcome::Idle;
  }
}

// Whether bytes arrived within the poll wait; none when the wait itself failed (the end of the
// stream counts as data: the frame read then reports it).
std::optional<bool> wait_for_data(WsConnection& conn) {
  if (conn.reader.buffered() > 0) return true;
  auto ready = conn.stream->wait_readable(deadline_after_ms(kRelayPollMs));
  if (ready) return true;
  if (ready.error() == Error::Timeout) return false;
  return std::nullopt;
}

// Runs the subscribed connection until it ends; the relay's breach of the protocol when that
// ended it.
std::optional<Error> poll_loop(RelaySession& session, WsConnection& conn) {
  std::vector<uint8_t> payload;
  WsMessageJoiner joiner;
  while (!session.state.quit.load()) {
    auto ready = wait_for_data(conn);
    if (!ready) {
      tui_log(session.state, 1, "vmrchan: read error");
      return std::nullopt;
    }
    arm(conn, kRelayStepMs);
    if (*ready) {
      Error breach = Error::Unexpected;
      const ReadOutcome read = read_message(session, conn, joiner, payload, breach);
      if (read == ReadOutcome::Breach) return breach;
      if (read == ReadOutcome::Failed) return std::nullopt;
      if (read == ReadOutcome::Message) {
        relay_handle_message(
            session, conn,
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
      }
      payload.clear();
      payload.shrink_to_fit();
    }
    relay_send_outbox(session, conn);
    relay_take_history_request(session, conn);
    const int64_t now = session.state.seams.now_unix_seconds();
    if (now - session.last_ping_time >= kRelayPingSeconds) {
      if (!ws_write_frame(conn.writer, kWsOpPing, {}) || !conn.writer.flush()) return std::nullopt;
      session.last_ping_time = now;
    }
  }
  return std::nullopt;
}

void log_failure(AppState& state, Error error) {
  switch (error) {
    case Error::ConnectFailed:
      tui_log(state, 2, "vmrchan: TCP connect failed");
      break;
    case Error::TlsFailed:
      tui_log(state, 2, "vmrchan: TLS failed");
      break;
    case Error::WsFailed:
      tui_log(state, 2, "vmrchan: WS upgrade failed");
      break;
    default:
      break;
  }
}

// TCP, TLS (for a secure URL) and the upgrade, each failure named as the session reports it; an
// upgrade reply that fails its checks is logged with what the relay did.
Result<WsConnection> open_connection(AppState& state, const WsUrl& url, bool secure,
                                     std::string_view ca_file) {
  std::unique_ptr<ByteStream> stream;
  if (secure) {
    auto tls = tls_connect(url.host, url.port, ca_file, deadline_after_ms(kRelayStepMs));
    if (!tls) {
      return fail(tls.error() == Error::TlsHandshakeFailed ? Error::TlsFailed
                                                           : Error::ConnectFailed);
    }
    stream = std::move(*tls);
  } else {
    auto tcp = tcp_connect(url.host, url.port, deadline_after_ms(kRelayStepMs));
    if (!tcp) return fail(Error::ConnectFailed);
    stream = std::move(*tcp);
  }
  constexpr std::string_view kRefused = "did not accept the WebSocket upgrade";
  std::string_view fault = kRefused;
  auto conn = ws_connect_over(std::move(stream), url, &fault);
  if (!conn) {
    if (fault != kRefused) tui_log(state, 2, "vmrchan: the relay " + std::string(fault));
    return fail(Error::WsFailed);
  }
  return std::move(*conn);
}

}  // namespace

void relay_session_reset(RelaySession& session) {
  for (RelayAck& ack : session.acks) ack.valid = false;
}

void relay_session_close(WsConnection& conn) { ws_close(conn); }

namespace {
constexpr size_t kHistoryTagMark = 125;
}  // namespace

int64_t relay_live_since(int64_t newest_stored_time, int64_t now) {
  const int64_t week_ago = now - kRelayLiveWindowSeconds;
  if (newest_stored_time <= 0) return week_ago;
  return std::max(newest_stored_time + 1, week_ago);
}

Result<std::string_view> relay_live_request(std::span<char, 128> buffer, int64_t since) {
  return format_fixed(buffer, R"(["REQ","live",{{"kinds":[40,42],"#t":["velmor"],"since":{}}}])",
                      since);
}

Result<std::string_view> relay_history_request(std::span<char, 256> buffer, std::string_view tag,
                                               int64_t until) {
  // Escaped as the chan command escapes its filters, so both ask the relay for the same tag; cut
  // between characters within 127 bytes.
  std::string t;
  json_write_escaped_bounded(t, tag, kHistoryTagMark, kHistoryTagMark + 2, kFilterValueEscape);
  return format_fixed(
      buffer, R"(["REQ","hist",{{"kinds":[40,42],"#t":["{}"],"until":{},"limit":50}}])", t, until);
}

void relay_session_attach_store(RelaySession& session, ChanStore& store) {
  if (!store.open) return;
  session.store = &store;
  session.seen = store.seen;
  session.newest_stored_time = store.newest;
}

void relay_request_history(RelaySession& session, WsConnection& conn, uint8_t board,
                           int64_t until) {
  std::string tag;
  bool replay = false;
  {
    StateLock held(session.state);
    FeedState& feed = session.state.feed;
    const uint8_t used = feed.board_count == 0 ? 0 : std::min<uint8_t>(board, feed.board_count - 1);
    if (feed.board_count > 0) tag = std::string(feed.boards[used].name.view());
    if (board < 16) {
      const auto bit = static_cast<uint16_t>(1u << board);
      replay = (session.boards_replayed & bit) == 0;
      session.boards_replayed |= bit;
    }
  }
  // The store's feed takes the state lock for each record it pushes.
  if (replay && session.store != nullptr && !tag.empty()) {
    StoreFeed feed(session.state, /*file_threads=*/false);
    chan_store_read_board(*session.store, tag, feed);
  }
  set_history_loading(session.state, true);
  std::array<char, 256> buffer{};
  auto request = relay_history_request(buffer, tag, until);
  if (request && relay_send(conn, *request)) {
    session.history_in_flight = true;
    return;
  }
  set_history_loading(session.state, false);
}

void relay_handle_message(RelaySession& session, WsConnection& conn, std::string_view message) {
  if (message.size() < kMinMessage) return;
  if (message.starts_with(kOkPrefix)) {
    take_ack(session, message);
  } else if (message.starts_with(kEosePrefix)) {
    take_eose(session, conn, message);
  } else if (message.size() >= kMinEvent && message.starts_with(kEventPrefix)) {
    relay_intake_event(session, message);
  }
}

Result<void> relay_run_connection(RelaySession& session) {
  auto url = ws_parse_any_url(session.relay_url);
  if (!url) return fail(Error::InvalidUrl);
  url->host_header_port = false;
  auto conn = open_connection(session.state, *url, url->secure, session.ca_file);
  if (!conn) {
    log_failure(session.state, conn.error());
    return fail(conn.error());
  }
  set_connected(session.state, true);
  tui_log(session.state, 0, "vmrchan relay connected");
  arm(*conn, kRelayStepMs);

  std::array<char, 128> live{};
  auto live_request = relay_live_request(
      live, relay_live_since(session.newest_stored_time, session.state.seams.now_unix_seconds()));
  if (!live_request || !relay_send(*conn, kRelayBoardsRequest) ||
      !relay_send(*conn, *live_request)) {
    relay_session_close(*conn);
    return fail(Error::SendFailed);
  }
  relay_send_outbox(session, *conn);
  const std::optional<Error> breach = poll_loop(session, *conn);
  relay_session_close(*conn);
  // A relay that broke the protocol failed the session, as one that cannot be reached does.
  if (breach) return fail(*breach);
  return {};
}

void chan_relay_thread(RelaySession& session) {
  uint64_t delay = kRelayFirstDelayMs;
  while (!session.state.quit.load()) {
    relay_session_reset(session);
    session.history_in_flight = false;
    uint64_t wait = kRelayFirstDelayMs;
    auto run = relay_run_connection(session);
    // A session that the quit cut short (its waits end with the quit) failed for no reason to
    // tell: nothing is printed once the screen has given the terminal back.
    if (session.state.quit.load()) break;
    if (!run) {
      if (session.last_printed != run.error()) {
        eprint("vmrchan relay: session failed ({}) — retrying\n", error_name(run.error()));
        session.last_printed = run.error();
      }
      if (run.error() != Error::SendFailed) wait = delay;
    }
    set_connected(session.state, false);
    session.back_off_ms = wait;
    ++session.back_offs;
    // In slices, so that quitting during a 30 s back-off does not wait for its end.
    sleep_unless_quit(session.state, wait, kRelayWaitSliceMs);
    delay = std::min(2 * wait, kRelayMaxDelayMs);
  }
  set_connected(session.state, false);
}

}  // namespace vmr::tui
