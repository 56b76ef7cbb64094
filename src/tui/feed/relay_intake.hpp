// The relay client's event intake and outbox sender. The intake verifies every received event with
// the board's own check (relay_event_is_authentic: its id the SHA-256 of the NIP-01 canonical
// form, its signature a strict Ed25519 signature by its pubkey over the id), drops duplicates,
// registers boards and threads, and files messages in the feed. The sender signs the queued posts
// as kind-42 events with the relay identity, sends them at most one per second and records each
// for the relay's acknowledgement. Both run on the relay client's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/net/websocket.hpp"
#include "tui/feed/relay_session.hpp"

namespace vmr::tui {

// Takes one `["EVENT",...]` message; an event that fails any check is dropped without a word.
void relay_intake_event(RelaySession& session, std::string_view message);

// Signs and sends the queued posts, at most one per second (by the last send time). A post that
// cannot be signed or sent is lost after "vmrchan: send failed" in the event log.
void relay_send_outbox(RelaySession& session, WsConnection& conn);

// Exactly 64 hexadecimal digits of either case as 32 bytes.
std::optional<std::array<uint8_t, 32>> parse_hex_key(std::string_view text);

// The offset of the value of the first `"key":` in `json` (blanks and tabs after the colon
// skipped).
std::optional<size_t> json_find_key_value(std::string_view json, std::string_view key);

// The source tag of a post: "user", "peer", "system", or for an agent "agent:risk",
// "agent:scout", "agent:system" or "agent".
std::string_view relay_source_text(uint8_t role, uint8_t source);

}  // namespace vmr::tui
