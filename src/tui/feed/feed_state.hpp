// The operations on the feed state (tui/state/feed_state.hpp): pushing posts into the rings and
// linking them to their threads, creating boards and threads, the posting rate window and the
// relay outbox, and the short poster ids the panels show. Every one runs under the state lock,
// which the caller holds; none blocks, allocates or reports an error: a full table or a failed
// lookup gives nothing, a full outbox or rate window drops the post, full rings overwrite their
// oldest slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tui/state/app_state.hpp"
#include "tui/state/feed_state.hpp"

namespace vmr::tui {

// Pushes `item` into the feed ring (stamping time 0 with the current time, in the ring's copy) and
// links it to its thread (board and ordinal). Returns the thread-table index, or none when the
// thread does not exist (the post then stays in the ring only).
std::optional<size_t> tui_feed_push(const StateLock& held, FeedState& feed, const FeedItem& item);

// The thread-table index of the `ordinal`-th thread (0 the first, in table order) of `board`.
std::optional<size_t> tui_find_thread(const StateLock& held, const FeedState& feed, uint8_t board,
                                      uint8_t ordinal);

// A new thread on `board` with `title` as its subject (its first 128 bytes) and, shown, its first
// 64 bytes (both cut between characters), last time now; its ordinal is the board's thread
// count - 1 afterwards. Refused when the board does not exist, has 5
// threads, or the table holds 65.
std::optional<size_t> tui_chan_create_thread(const StateLock& held, FeedState& feed, uint8_t board,
                                             std::string_view title);

// Whether another post may be queued now: fewer than 100 in the window, which restarts once more
// than an hour has passed since it began.
bool tui_post_rate_ok(const StateLock& held, FeedState& feed);

// Queues a post for the relay when the outbox has room and the rate window allows; otherwise the
// post is dropped without notice.
void tui_relay_outbox_push(const StateLock& held, FeedState& feed, const FeedItem& item);

// A post of the local user (role 0) in thread `ordinal` of `board`, with the first 256 bytes of
// `text`.
FeedItem tui_chan_user_post(uint8_t board, uint8_t ordinal, std::string_view text);

// A post of the local user (role 0) with the first 256 bytes of `text`, queued for the relay.
void tui_chan_queue_post(const StateLock& held, FeedState& feed, uint8_t board, uint8_t ordinal,
                         std::string_view text);

// Pushes `item` into the social ring (stamping time 0); returns the ring's new count.
size_t tui_social_push(const StateLock& held, FeedState& feed, const FeedItem& item);

// The next quick layout of the social feed panel: 4, 2, 1, 4, ... from the start.
void tui_social_cycle_layout(const StateLock& held, FeedState& feed);

// Copies the recent posts of one thread, oldest first, into `out`, skipping ring slots that now
// hold another thread's post; returns how many (at most 32).
size_t tui_thread_posts(const StateLock& held, const FeedState& feed, uint8_t board,
                        uint8_t ordinal, std::span<FeedItem> out);

// The poster id shown beside a post: 8 lower-case hex digits of a hash of the author's 8 bytes
// and the board, so one author has one id per board.
std::array<char, 8> tui_short_id(std::span<const uint8_t, 8> author, uint8_t board);

// The index of the board named exactly `name`.
std::optional<uint8_t> tui_find_board(const StateLock& held, const FeedState& feed,
                                      std::string_view name);

// Appends a board named with the first 32 bytes of `name` (no threads); none when 13 exist.
std::optional<uint8_t> tui_add_board(const StateLock& held, FeedState& feed, std::string_view name);

}  // namespace vmr::tui
