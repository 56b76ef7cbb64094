// The thread listing: the recent posts of a board (or of all boards) grouped under their opening
// posts, counted, ordered by last activity and printed as a table or one JSON document, both on
// standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/command.hpp"
#include "social/chan/reads.hpp"

namespace vmr {

struct ThreadOptions {
  uint32_t count = 50;   // threads shown (--count, -n)
  uint32_t limit = 200;  // events asked for (--limit, -l); --board raises it to 8 x count
  std::string board;     // --board, -b, or the first other word; empty: every board
  bool json = false;     // --json, -j
};

// One thread: an opening post and what its replies add.
struct ThreadEntry {
  std::string thread_id;  // the opening post's event id
  std::string author;     // the opening post's author
  int64_t created_at = 0;
  int64_t last_activity = 0;  // the newest time among the opening post and its replies
  std::string board;
  std::string title;                      // the subject, else the body's first 30 bytes
  std::string preview;                    // the body's first 40 bytes
  bool long_body = false;                 // the body has 40 bytes or more
  std::vector<std::string> participants;  // distinct authors, the opening post's first
  uint32_t messages = 1;                  // the opening post and its replies
  uint32_t replies = 0;                   // replies by others than the opening post's author
};

// The option that names an author (own_threads, replies); the thread options skip it with its
// value.
inline constexpr OptionSpec kPubkeyOption{"--pubkey", OptionKind::Value, "-p"};

// Reads the words after the subcommand. A --count or --limit that is not an unsigned 32-bit
// decimal is refused ("Error: Invalid value for <option>: '<word>'\n", InvalidArgument); an
// option that needs a value but stands last is ignored.
Result<ThreadOptions> read_thread_options(Args args);

// The relay request: ["REQ","th1",{"kinds":[1,42],"#t":["<board>"],"limit":N}] with a board,
// ["REQ","th1",{"kinds":[40,42],"limit":N}] without. FormatError past 256 bytes.
Result<std::string> thread_request(const ThreadOptions& options);

// The threads of `posts` opened by `owner` (any author when none), newest activity first: one per
// opening post (a later one with the same id replaces it), with the replies that name it counted.
std::vector<ThreadEntry> collect_threads(std::span<const ChanPost> posts,
                                         std::optional<std::string_view> owner);

// Whether `a` sorts before `b`: its last activity is newer.
bool compare_threads_by_last_activity(const ThreadEntry& a, const ThreadEntry& b);

// The table of `shown`, its ages taken at `now` (Unix seconds), with the totals line counting
// `events_fetched`; `own` marks an owner filter. Outside text has its control bytes replaced.
std::string format_threads_table(std::span<const ThreadEntry> shown, size_t events_fetched,
                                 bool own, int64_t now);
// {"board":"..","threads":[{"thread_id":..,"op_preview":..,"op_sender_anon_id":..,
// "reply_count":..,"last_ts":..},...]} and a line feed, compact.
std::string format_threads_json(std::string_view board, std::span<const ThreadEntry> shown);

// `read`, `browse`, `threads`, `thread` (no owner) and the own-threads view (an owner's public
// key in hexadecimal). A read that finds the relay reachable but silent ends successfully after
// its message; any other failed read ends with its error (RelayUnreachable, ...).
CommandResult chan_list_threads(const Context& ctx, Args args,
                                std::optional<std::string_view> owner);

}  // namespace vmr
