// The relay thread's own record and its one write, apart from the thread itself so that the event
// intake (relay_intake.hpp) and the client (relay_client.hpp) both stand on them without including
// each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/net/websocket.hpp"
#include "social/store/store.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

inline constexpr size_t kRelayAcks = 8;
inline constexpr size_t kRelayHistoryQueue = 8;

// A sent post waiting for the relay's OK.
struct RelayAck {
  uint32_t id_prefix = 0;  // the event id's first 4 bytes, big-endian
  uint16_t feed_slot = 0;  // the post's slot in the feed ring
  bool valid = false;
};

// A history request waiting for the open one to end.
struct RelayHistoryEntry {
  int64_t until = 0;
  uint8_t board = 0;
};

// The relay thread's own record; it outlives reconnects. Start-up fills the state and the URL.
struct RelaySession {
  RelaySession(AppState& app, std::string url) : state(app), relay_url(std::move(url)) {}

  AppState& state;
  std::string relay_url;  // the whole value of the option
  std::string ca_file;    // the authorities a wss:// relay is checked against; empty: the system's
  // The open relay history store (tui/feed/history_store.hpp), or none: then every store step is
  // skipped and history comes from the relay alone. This thread alone uses it while it runs.
  ChanStore* store = nullptr;
  int64_t last_send_time = 0;
  // The greatest created_at the relay store holds; 0 without a store.
  int64_t newest_stored_time = 0;
  ChanSeenRing seen;  // prefixes of accepted and sent event ids; never cleared during a run
  int64_t last_ping_time = 0;
  std::array<RelayHistoryEntry, kRelayHistoryQueue> history_queue{};
  uint8_t history_head = 0;
  uint8_t history_count = 0;
  std::array<RelayAck, kRelayAcks> acks{};
  uint8_t ack_head = 0;
  uint16_t boards_replayed = 0;  // bit b: board b has been replayed from the store
  bool history_in_flight = false;
  std::optional<Error> last_printed;  // the last "session failed" error printed
  // The back-off wait under way (or the last one) and how many have begun.
  uint64_t back_off_ms = 0;
  uint32_t back_offs = 0;
};

// One text frame, then a flush.
inline Result<void> relay_send(WsConnection& conn, std::string_view text) {
  if (auto r = ws_write_text_frame(conn.writer, text); !r) return r;
  return conn.writer.flush();
}

}  // namespace vmr::tui
