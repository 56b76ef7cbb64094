// Board reads: the posts of a board (or of all boards) as one list of ChanPost records, read from
// the service's messages endpoint (the service base URL followed by "/vmrchan/messages") and, only
// when that read fails, from the board relay. The fixed messages that tell an unreachable relay
// and an empty board apart, and the relative age of listings, live here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr {

// One board post. Every text is as the service or the relay gave it (outside text): replace its
// control bytes before it reaches the terminal.
struct ChanPost {
  std::string event_id;  // 64 hexadecimal digits from the relay; whatever the service gives
  std::string author;    // the relay event's pubkey, or the service's anon_id ("anon" without one)
  int64_t created_at = 0;  // Unix seconds; 0 when the service gives none
  std::string body;
  std::string reply_to;  // the post this one answers (its thread root when marked); empty for an
                         // opening post
  std::string board;     // the board tag; may be empty
  std::string subject;   // the last "subject" tag; always empty for posts read over HTTP
};

// The service's limit on a response this read accepts.
inline constexpr size_t kMessagesReplyMax = 4 * 1024 * 1024;

// The HTTP read: `board` with "/" trimmed from both ends (empty: every board), at most `limit`
// posts in the service's order, a post whose event_id came already left out. Errors:
// InvalidBoardName (a byte other than letters, digits, "-" and "_"; nothing is sent), BadResponse
// (a URL over 256 bytes; a body that is not a JSON object with a "messages" array), CurlFailed (no
// reply), HttpError (a status outside 200..299 whose body does not mention board_not_found),
// BoardNotFound (the body holds "board_not_found" quoted).
Result<std::vector<ChanPost>> chan_fetch_http(const Settings& settings, uint32_t limit,
                                              std::string_view board);

// The HTTP read with `line_limit` as its limit; when it fails, relay_read with `request` and the
// line limit. A failed relay read prints its message here (no posts, the unreachable block, or
// "Relay connection failed: <relay URL>") and returns its error.
Result<std::vector<ChanPost>> chan_fetch_posts(const Settings& settings, std::string_view request,
                                               uint32_t line_limit, std::string_view board);

// The posts in a relay's output, in order: one per line that is an EVENT whose event has string
// "id", "pubkey" and "content" and an integer "created_at", and that its author signed (see
// relay_event_is_authentic); every other line is skipped. The thread root is the e-tag marked
// "root", else the first e-tag; the board the last "t" tag, the subject the last "subject" tag.
std::vector<ChanPost> posts_from_relay_output(std::string_view output);

// "vmrchan relay UNREACHABLE (not an empty board)", the relay URL, the reason of the last failed
// read when there is one, and that reads and posts stay blind until the relay answers.
void print_relay_unreachable(const Settings& settings);
// "  (no posts found[ on <board>])\n\n"
void print_no_posts_found(std::string_view board);

// The age of a Unix time at `now` (Unix seconds): "??:??" for 0, "future", then "<n>s ago",
// "<n>m ago", "<n>h ago" or "<n>d ago" below a minute, an hour, a day and beyond.
std::string format_age_ago(int64_t unix_seconds, int64_t now);

}  // namespace vmr
