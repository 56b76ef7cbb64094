// One subscription read from the board relay, in process: connect to the relay URL (wss:// over
// TLS with the peer checked, or ws://), send one request, collect the relay's messages one per
// line, and stop at its end-of-stored-events notice, at the line limit, at 512 KiB or after 10
// seconds, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// The whole read, connection and handshakes included, ends by this time.
inline constexpr uint64_t kRelayReadMs = 10000;
// At most this much of the relay's messages (line breaks included) is kept.
inline constexpr size_t kRelayOutputMax = 512 * 1024;
// The line limit of relay_read_recent.
inline constexpr uint32_t kRelayRecentLines = 100;
// The reason of an unreachable relay is kept to this many bytes.
inline constexpr size_t kRelayErrorMax = 192;

// Sends `request` (one complete relay message, a ["REQ",...] array) to the relay URL and returns
// the text messages received, each followed by a line feed, in order; a message that starts with
// ["EOSE" is the last. Errors: InvalidUrl when the relay URL is neither ws:// nor wss://;
// RelayUnreachable when the connection, the TLS checks, the upgrade or the request fail (the
// reason is then last_relay_error()); NoData when the relay took the request and sent nothing.
Result<std::string> relay_read(std::string_view request, uint32_t line_limit);

// relay_read with a line limit of 100.
Result<std::string> relay_read_recent(std::string_view request);

// The one-line reason of the last relay read that failed as unreachable (at most 192 bytes, as
// the failure gave it: outside text); empty after any other read.
std::string last_relay_error();

}  // namespace vmr
