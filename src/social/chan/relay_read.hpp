// The board relay client, in process: connect to the relay URL (wss:// over TLS with the peer
// checked, or ws://) and either read one subscription (send one request and collect the relay's
// events one per line until its end-of-stored-events message or the line limit, within 10
// seconds and 512 KiB) or publish one event and wait for the relay's answer to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr {

// The whole read, connection and handshakes included, ends by this time.
inline constexpr uint64_t kRelayReadMs = 10000;
// A read or a publish shows at most this many of the relay's notices.
inline constexpr uint32_t kRelayNoticesShown = 5;
// At most this much of the relay's events (line breaks included) is kept.
inline constexpr size_t kRelayOutputMax = 512 * 1024;
// The line limit of relay_read_recent.
inline constexpr uint32_t kRelayRecentLines = 100;
// The reason of an unreachable relay is kept to this many bytes.
inline constexpr size_t kRelayErrorMax = 192;

// Sends `request` (one complete relay message, a ["REQ",<id>,...] array) to the relay URL and
// returns the relay's EVENT messages of that subscription id, each on one line followed by a line
// feed, in order, and its end of stored events last, as ["EOSE",<id>]. Only the read's own
// subscription counts: an EVENT, EOSE or CLOSED with another id (or none) is passed over. Only
// authentic events are kept (relay_event_is_authentic), and an event whose authentic copy came
// already (same id) is kept once. The reply is complete at the EOSE, or once `line_limit` events
// came. On the way, the first 5 NOTICEs are shown on standard error and the read goes on; a line
// at the end counts the rest; an event that does not fit the 512 KiB kept is left out, and a line
// then says how many were. When the time runs out after at least one event, the events are
// returned and a line says that the relay did not end its reply.
// Errors: FormatError when `request` is not such a request (nothing is sent); InvalidUrl when
// ws_parse_any_url does not read the relay URL; RelayUnreachable when the
// connection, the TLS checks, the upgrade or the request fail, or when the relay failed its reply
// (last_relay_error_is_breach(); whatever came before is dropped): a wrong upgrade reply, a
// CLOSED message, a close frame or the end of the connection before the EOSE, a text that is not
// JSON, a message over the limit, a frame cut short, a fragmented message broken off or left
// unfinished, a continuation with no message open, or the time run out with no event; the reason
// is then last_relay_error().
Result<std::string> relay_read(const Settings& settings, std::string_view request,
                               uint32_t line_limit);

// relay_read with a line limit of 100.
Result<std::string> relay_read_recent(const Settings& settings, std::string_view request);

// The relay's answer to a published event: its OK message, or a CLOSED that refused it.
struct RelayAnswer {
  bool accepted = false;  // an OK message whose third element is true
  bool closed = false;    // the answer was a CLOSED message
  std::string line;       // the whole message (outside text)
  std::string reason;     // a CLOSED message's reason, on one line with its control bytes escaped
};

// Sends one EVENT frame (["EVENT",{...}]) and waits for the relay's ["OK",<event_id>,...] message
// or a CLOSED message (with no subscription open, a CLOSED of any id refuses the event); notices
// are shown as a read shows them, the relay's other messages skipped. The whole exchange,
// connection included, ends after `wait_ms`. Errors: InvalidUrl as relay_read; RelayUnreachable
// when the connection, the TLS checks, the upgrade or the send fail, or the connection ends before
// the answer (the reason is then last_relay_error()); Timeout when no answer came in time, with
// last_relay_error() empty when the relay was silent and saying how many notices it sent when it
// was not.
Result<RelayAnswer> relay_publish(const Settings& settings, std::string_view frame,
                                  std::string_view event_id, uint64_t wait_ms);

// Test hook: while set, every relay read and publish waits this many milliseconds for the reply,
// counted from its request (or event) sent, instead of its own bound; the connection, the TLS
// handshake and the upgrade keep the product's bound. nullopt restores the bounds.
void set_relay_wait_for_testing(std::optional<uint64_t> ms);

// The one-line reason of the last relay read that failed as unreachable (at most 192 bytes, as
// the failure gave it: outside text); empty after any other read.
std::string last_relay_error();
// Whether that failure was the relay's breach of the protocol rather than a relay out of reach:
// a read may pass over a relay it cannot reach, never one that breaks the protocol.
bool last_relay_error_is_breach();

}  // namespace vmr
