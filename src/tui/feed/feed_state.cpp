/*
 * Keeps the feed's fixed tables and rings. A pushed post is copied into a ring slot and, if its
 * thread is found, that slot's number goes into the thread's own small ring, from which
 * tui_thread_posts later reads the posts back. Outgoing posts take a separate path through the
 * outbox, limited by the rate window. A thread's ordinal is not stored but counted from table
 * order, so entries must keep their order.
 */
#include "tui/feed/feed_state.hpp"

#include <algorithm>

namespace vmr::tui {

std::optional<size_t> tui_feed_push(const StateLock& held, FeedState& feed, const FeedItem& item) {
  // Read before claim() so that it names the slot this post goes into; the thread's links hold
  // such numbers, not copies.
  const auto slot = static_cast<uint16_t>(feed.feed.head);
  FeedItem& copy = feed.feed.claim();
  copy = item;
  if (copy.time == 0) copy.time = held.seams().now_unix_seconds();

  auto index = tui_find_thread(held, feed, item.board, item.thread);
  if (!index) return std::nullopt;
  ChanThread& thread = feed.threads[*index];
  ++thread.post_count;
  thread.last_time = copy.time;
  ThreadRecent& recent = feed.recent[*index];
  recent.slots[recent.head] = slot;
  recent.head = static_cast<uint8_t>((recent.head + 1) % kThreadRecentPosts);
  if (recent.count < kThreadRecentPosts) ++recent.count;
  return index;
}

std::optional<size_t> tui_find_thread(const StateLock&, const FeedState& feed, uint8_t board,
                                      uint8_t ordinal) {
  // Only this board's threads are counted: with boards 0, 1, 0 in the table, ordinal 1 of board 0
  // is index 2.
  size_t seen = 0;
  for (size_t i = 0; i < feed.thread_count; ++i) {
    if (feed.threads[i].board != board) continue;
    if (seen == ordinal) return i;
    ++seen;
  }
  return std::nullopt;
}

std::optional<size_t> tui_chan_create_thread(const StateLock& held, FeedState& feed, uint8_t board,
                                             std::string_view title) {
  if (board >= feed.board_count) return std::nullopt;
  if (feed.boards[board].thread_count >= kThreadsPerBoard) return std::nullopt;
  if (feed.thread_count >= kMaxThreads) return std::nullopt;
  const size_t index = feed.thread_count++;
  ChanThread& thread = feed.threads[index];
  thread = ChanThread{};
  thread.title.assign(title);
  thread.subject.assign(title);
  thread.board = board;
  thread.last_time = held.seams().now_unix_seconds();
  feed.recent[index] = ThreadRecent{};
  ++feed.boards[board].thread_count;
  return index;
}

bool tui_post_rate_ok(const StateLock& held, FeedState& feed) {
  const int64_t now = held.seams().now_unix_seconds();
  // An age of exactly kPostWindowSeconds still belongs to the old window. The count is only reset
  // here; tui_relay_outbox_push raises it once a post is queued.
  if (now - feed.rate_window_start > kPostWindowSeconds) {
    feed.rate_window_start = now;
    feed.posts_in_window = 0;
    return true;
  }
  return feed.posts_in_window < kPostsPerWindow;
}

void tui_relay_outbox_push(const StateLock& held, FeedState& feed, const FeedItem& item) {
  RelayOutbox& box = feed.outbox;
  // A full outbox is tested first, so the rate window is neither restarted nor charged for a post
  // that has no room.
  if (box.count >= kOutboxSlots || !tui_post_rate_ok(held, feed)) return;
  box.items[(box.head + box.count) % kOutboxSlots] = item;
  ++box.count;
  ++feed.posts_in_window;
}

FeedItem tui_chan_user_post(uint8_t board, uint8_t ordinal, std::string_view text) {
  FeedItem item;
  item.role = kRoleUser;
  item.board = board;
  item.thread = ordinal;
  item.set_text(text);
  return item;
}

void tui_chan_queue_post(const StateLock& held, FeedState& feed, uint8_t board, uint8_t ordinal,
                         std::string_view text) {
  tui_relay_outbox_push(held, feed, tui_chan_user_post(board, ordinal, text));
}

size_t tui_social_push(const StateLock& held, FeedState& feed, const FeedItem& item) {
  FeedItem& copy = feed.social.claim();
  copy = item;
  if (copy.time == 0) copy.time = held.seams().now_unix_seconds();
  return feed.social.count;
}

void tui_social_cycle_layout(const StateLock&, FeedState& feed) {
  // A cycle length of 0 counts as 1, which avoids a modulo by zero; the second modulo below keeps
  // the index inside layout_cycle.
  const uint8_t n = std::max<uint8_t>(feed.layout_cycle_length, 1);
  feed.layout_cursor = static_cast<uint8_t>((feed.layout_cursor + 1) % n);
  feed.social_layout = feed.layout_cycle[feed.layout_cursor % feed.layout_cycle.size()];
}

size_t tui_thread_posts(const StateLock& held, const FeedState& feed, uint8_t board,
                        uint8_t ordinal, std::span<FeedItem> out) {
  auto index = tui_find_thread(held, feed, board, ordinal);
  if (!index) return 0;
  const ThreadRecent& recent = feed.recent[*index];
  size_t copied = 0;
  for (size_t k = 0; k < recent.count && copied < out.size(); ++k) {
    // Starts count entries behind head; kThreadRecentPosts is added first so that the difference
    // cannot drop below zero. With 32 entries, head 5 and count 32 start at 5, the oldest link.
    const size_t entry = (recent.head + kThreadRecentPosts - recent.count + k) % kThreadRecentPosts;
    const FeedItem& item = feed.feed.slots[recent.slots[entry]];
    if (item.board != board || item.thread != ordinal) continue;
    out[copied++] = item;
  }
  return copied;
}

std::array<char, 8> tui_short_id(std::span<const uint8_t, 8> author, uint8_t board) {
  constexpr uint32_t kGolden = 0x9E3779B9u;
  uint32_t h = board;
  for (uint8_t b : author) {
    h *= kGolden;
    h ^= b;
  }
  // Carries in a product move only upward, so this last multiply lets the final byte reach the
  // leading digits.
  h *= kGolden;
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::array<char, 8> id{};
  // Top four bits first: i = 0 shifts by 28, i = 7 by 0.
  for (size_t i = 0; i < id.size(); ++i) id[i] = kDigits[(h >> (28 - 4 * i)) & 0xF];
  return id;
}

std::optional<uint8_t> tui_find_board(const StateLock&, const FeedState& feed,
                                      std::string_view name) {
  // Among equal names the lowest index wins.
  for (uint8_t i = 0; i < feed.board_count; ++i) {
    if (feed.boards[i].name.view() == name) return i;
  }
  return std::nullopt;
}

std::optional<uint8_t> tui_add_board(const StateLock&, FeedState& feed, std::string_view name) {
  if (feed.board_count >= kMaxBoards) return std::nullopt;
  const uint8_t index = feed.board_count++;
  feed.boards[index] = ChanBoard{};
  feed.boards[index].name.assign(name);
  return index;
}

}  // namespace vmr::tui
