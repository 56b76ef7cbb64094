/*
 * Turns key presses and pasted characters into changes of the feed state for the AI panel and the
 * chan panel. The entry points at the end take the state lock once and pass it down as `held`, so
 * a key acts on one consistent state. An open input line gets the key first, then in the AI panel
 * a waiting question about a model's post, and only then the handler for the mode or view level. A
 * submitted line may create a board or thread and then goes to the feed ring and the relay's
 * queue. The panels have separate input lines but share the selected board, thread, post and view
 * level.
 */
#include "tui/keys/ai_chan_input.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/fixed_format.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/keys/key_match.hpp"
#include "tui/state/chat_message.hpp"

namespace vmr::tui {
namespace {

// The two values of `ai_mode & 3` that have keys and a use for submitted text here; 1 and 2 have
// neither.
constexpr uint8_t kModeTrader = 0;
constexpr uint8_t kModeDebates = 3;
// Size of the buffers that receive a thread's posts, and so the largest count
// posts_of_selected_thread can return.
constexpr size_t kPostsLookedAt = kThreadRecentPosts;

// What a key did to the line. Edited is also the answer for a key that changed nothing, such as an
// arrow or a character past the limit.
enum class LineKey : uint8_t { Edited, Closed, Submitted };

// A key for an open one-line input; at most `limit` printable characters.
LineKey edit_line(FixedText<kInputLineText>& text, size_t limit, const KeyPress& key) {
  if (key_is(key, kKeyEscape)) return LineKey::Closed;
  if (key_is(key, kKeyEnter)) return LineKey::Submitted;
  if (key_is(key, kKeyBackspace)) {
    if (text.length > 0) text.assign(text.view().substr(0, text.length - 1));
  } else if (const char c = printable_char(key); c != 0 && text.length < limit) {
    // The condition above has checked the length, so the write stays inside the array as long as
    // `limit` is no larger than its capacity.
    text.bytes[text.length++] = c;
  }
  return LineKey::Edited;
}

// A pasted character for an open input line: a `separator` (a line break or tab of the paste)
// becomes one blank between words, and none at the start or after another blank.
void type_into_line(FixedText<kInputLineText>& text, char c, bool separator) {
  // For a paste of line break, "a", line break, tab, "b", the first separator is dropped because
  // the text is empty, the second is stored and the third is dropped after a blank, leaving "a b".
  // The character stored is `c` itself, so the caller has to pass a blank for a separator.
  if (separator && (text.empty() || text.bytes[text.length - 1] == ' ')) return;
  if (text.length < kInputLineText) text.bytes[text.length++] = c;
}

// Leaves the text alone, so a draft kept after Esc, or the quote that reply_to_cursor puts in, is
// there when the line opens.
void open_line(InputLine& line, uint8_t mode) {
  line.open = true;
  line.mode = mode;
}

// A key for an open input line; the text when Enter submitted a non-empty one, which leaves the
// line closed and empty.
std::optional<FixedText<kInputLineText>> input_line_key(InputLine& line, const KeyPress& key) {
  const LineKey result = edit_line(line.text, kInputLineText, key);
  // Esc only closes the line; what was typed stays for the next opening.
  if (result == LineKey::Closed) line.open = false;
  if (result != LineKey::Submitted) return std::nullopt;
  // Copied before the line is cleared, since a view of it would be empty by the time the caller
  // used it. `mode` is not reset, and the callers read it after this returns.
  FixedText<kInputLineText> text = line.text;
  line.text.clear();
  line.open = false;
  if (text.empty()) return std::nullopt;
  return text;
}

bool is_layout(const KeyPress& key) { return key_is(key, 'l') || key_is(key, 'l', kModShift); }

// A post of the local user, into the feed ring and queued for the relay.
void post_line(const StateLock& held, FeedState& feed, uint8_t board, uint8_t ordinal,
               std::string_view text) {
  // The relay's queue and the feed ring are separate, so the post goes into both; the local feed
  // shows it without waiting for the relay.
  tui_chan_queue_post(held, feed, board, ordinal, text);
  tui_feed_push(held, feed, tui_chan_user_post(board, ordinal, text));
}

// A new board named by the line, selected with its thread list shown; false when 13 exist.
bool create_board(const StateLock& held, FeedState& feed, std::string_view name) {
  // A longer name is cut to what a board name holds. If no board can be added, the selection and
  // the view stay as they were.
  const auto board = tui_add_board(held, feed, name.substr(0, kBoardNameText));
  if (!board) return false;
  feed.selected_board = *board;
  feed.selected_thread = 0;
  feed.view_level = kViewThreads;
  return true;
}

// A new thread on the selected board, selected with its posts shown; false when refused.
bool create_thread(const StateLock& held, FeedState& feed, std::string_view title) {
  if (!tui_chan_create_thread(held, feed, feed.selected_board, title)) return false;
  // The new thread is the last one on its board and ordinals start at 0, so with three threads it
  // is number 2. This relies on the count having been raised already by the call above.
  feed.selected_thread = static_cast<uint8_t>(feed.boards[feed.selected_board].thread_count - 1);
  feed.view_level = kViewPosts;
  feed.selected_post = 0;
  return true;
}

// A new board or thread made from `text`, or none asked for (mode kInputPost); false when refused.
bool create_for(const StateLock& held, FeedState& feed, uint8_t mode, std::string_view text) {
  if (mode == kInputNewBoard) return create_board(held, feed, text);
  if (mode == kInputNewThread) return create_thread(held, feed, text);
  return true;
}

// Fills `out` with copies of the posts and returns how many there are; entries past that count
// hold nothing of the thread.
size_t posts_of_selected_thread(const StateLock& held, const FeedState& feed,
                                std::span<FeedItem, kPostsLookedAt> out) {
  return tui_thread_posts(held, feed, feed.selected_board, feed.selected_thread, out);
}

// A selected board outside the table counts as having no threads, so callers can compare against
// the result without checking the index first.
uint8_t threads_of_selected_board(const FeedState& feed) {
  return feed.selected_board < feed.board_count ? feed.boards[feed.selected_board].thread_count : 0;
}

// ---- AI panel

void ai_submit(const StateLock& held, AppState& state, uint8_t ai_mode, uint8_t input_mode,
               std::string_view text) {
  FeedState& feed = state.feed;
  if (input_mode != kInputPost) {
    // A refused board or thread ends the matter here: nothing is posted under the old selection.
    if (!create_for(held, feed, input_mode, text)) return;
    // The line serves twice, as the name of the new board or thread and as its first post. A new
    // board has no thread yet, so its post goes to ordinal 0; for a new thread, create_thread has
    // just moved selected_thread to it.
    post_line(held, feed, feed.selected_board,
              input_mode == kInputNewBoard ? 0 : feed.selected_thread, text);
    return;
  }
  if (ai_mode == kModeTrader) {
    tui_push_chat_message(held, state, tui_make_chat_message(kChatRoleUser, text, 0));
    // The text is handed over through pending_input, and the flag tells a new line from one
    // already there, even if the two read the same.
    feed.pending_input.assign(text);
    feed.pending_input_new = true;
    feed.chat_scroll = 0;
  } else if (ai_mode == kModeDebates) {
    std::string_view body = text;
    // The size test keeps a lone backquote, which is both first and last character, an ordinary
    // post. A line such as `buy?` in backquotes is posted as buy? without them and is also handed
    // over as input, as in trader mode.
    const bool backquoted = body.size() > 1 && body.front() == '`' && body.back() == '`';
    if (backquoted) body = body.substr(1, body.size() - 2);
    post_line(held, feed, feed.selected_board, feed.selected_thread, body);
    if (backquoted && !body.empty()) {
      feed.pending_input.assign(body);
      feed.pending_input_new = true;
    }
  } else {
    return;
  }
  // Reached by trader and debate lines only; the other paths return earlier and are not counted.
  ++feed.post_counter;
}

void ai_trader_key(const StateLock& held, FeedState& feed, const KeyPress& key) {
  uint16_t& scroll = feed.chat_scroll;
  if (is_down(key)) {
    if (scroll < kChatScrollMax) ++scroll;
  } else if (is_up(key)) {
    if (scroll > 0) --scroll;
  } else if (key_is(key, kKeyPageDown)) {
    scroll = 0;
  } else if (key_is(key, kKeyPageUp)) {
    // The sum is formed in a wider type and capped before it is narrowed. A sum of 65540 cast
    // straight to 16 bits would become 4 and throw the scroll position back.
    scroll = static_cast<uint16_t>(std::min<uint32_t>(scroll + kChatPageStep, 65535));
  } else if (key_is(key, kKeyEnter)) {
    // When the posting rate is used up, Enter does nothing and the composer stays shut.
    if (tui_post_rate_ok(held, feed)) open_line(feed.social_composer, kInputPost);
  }
}

// The layout key is tried before the view level, so it works at each of them. An open composer
// never lets keys get this far, so an l typed into a post stays a letter.
void ai_debates_key(const StateLock& held, FeedState& feed, const KeyPress& key) {
  if (is_layout(key)) {
    tui_social_cycle_layout(held, feed);
    return;
  }
  switch (feed.view_level) {
    case kViewBoards:
      if (is_down(key)) {
        // Comparing the next index with the count stops the cursor on the last board: with 13
        // boards it ends at 12.
        if (feed.selected_board + 1 < feed.board_count) ++feed.selected_board;
      } else if (is_up(key)) {
        if (feed.selected_board > 0) --feed.selected_board;
      } else if (key_is(key, kKeyEnter)) {
        feed.view_level = kViewThreads;
        // The old ordinal belonged to another board and may not exist on this one.
        feed.selected_thread = 0;
      } else if (key_is(key, 'n')) {
        open_line(feed.social_composer, kInputNewBoard);
      }
      break;
    case kViewThreads:
      if (is_back(key)) {
        feed.view_level = kViewBoards;
      } else if (is_down(key)) {
        if (feed.selected_thread + 1 < threads_of_selected_board(feed)) ++feed.selected_thread;
      } else if (is_up(key)) {
        if (feed.selected_thread > 0) --feed.selected_thread;
      } else if (key_is(key, kKeyEnter)) {
        // Without a thread there is nothing to show posts of, so Enter stays on this level.
        if (threads_of_selected_board(feed) > 0) {
          feed.view_level = kViewPosts;
          feed.selected_post = 0;
        }
      } else if (key_is(key, 'n')) {
        open_line(feed.social_composer, kInputNewThread);
      }
      break;
    default:
      if (is_back(key)) {
        feed.view_level = kViewThreads;
      } else if (is_down(key)) {
        std::array<FeedItem, kPostsLookedAt> posts;
        // The posts are fetched just for their number, which keeps the cursor on a post that
        // exists.
        if (feed.selected_post + 1u < posts_of_selected_thread(held, feed, posts)) {
          ++feed.selected_post;
        }
      } else if (is_up(key)) {
        if (feed.selected_post > 0) --feed.selected_post;
      } else if (key_is(key, kKeyEnter)) {
        if (tui_post_rate_ok(held, feed)) open_line(feed.social_composer, kInputPost);
      }
      break;
  }
}

// The board the model's post names, as the question shows it.
std::string_view pending_board(const AppState& state) {
  const PendingPost& pending = state.pending_post;
  // A valid index gives the board's name from the table; any other gives the name kept with the
  // post. The view points into the state, so it lasts only while the lock is held and the pending
  // post is not replaced.
  return pending.board < state.feed.board_count ? state.feed.boards[pending.board].name.view()
                                                : pending.board_name.view();
}

// Puts the note into the chat as a system message tagged as concerning a board post.
void post_note(const StateLock& held, AppState& state, std::string_view note) {
  tui_push_chat_message(held, state,
                        tui_make_chat_message(static_cast<uint8_t>(ChatRole::System), note,
                                              static_cast<uint8_t>(ChatTag::VmrchanPost)));
}

// The question answered yes: the post goes into the feed and the relay's outbox.
void publish_model_post(const StateLock& held, AppState& state) {
  PendingPost& pending = state.pending_post;
  FeedItem item;
  item.role = kRoleAgent;
  item.board = pending.board;
  // A model's post names a board but no thread, so it is filed in the board's thread 0.
  item.thread = 0;
  item.set_text(pending.text.view());
  // The post enters the local feed whether or not the outbox then takes it; the note below tells
  // the two outcomes apart.
  tui_feed_push(held, state.feed, item);
  // The push reports nothing, so its success is read from the count: 3 before and 4 after means
  // queued, 3 and 3 means dropped. The lock is held across both readings, so no other holder can
  // change the count in between.
  const uint8_t queued_before = state.feed.outbox.count;
  tui_relay_outbox_push(held, state.feed, item);
  // The outbox drops a post silently when full or past the hourly limit: say so here.
  std::array<char, 64> buffer;
  const std::string_view board = pending_board(state);
  post_note(held, state,
            state.feed.outbox.count > queued_before
                ? format_fixed(buffer, "Posted to {}.", board).value_or("Posted.")
                : format_fixed(buffer, "Not sent to {}: posting limit reached.", board)
                      .value_or("Not sent: posting limit reached."));
  // Comes last because `board` may be a view into this very record; cleared earlier, the note
  // would lose the name. It also ends the question and resets its flags for the next post.
  pending = PendingPost{};
}

// Once a y did not count, the chat asks for it again (once).
void ask_post_again(const StateLock& held, AppState& state) {
  PendingPost& pending = state.pending_post;
  // `again` says that a y did not count, `again_said` that the chat has already mentioned it. The
  // second is needed because this runs after each y and at each quiet report, and would otherwise
  // repeat the note.
  if (!pending.ask.again || pending.again_said) return;
  pending.again_said = true;
  std::array<char, 96> buffer;
  post_note(held, state,
            format_fixed(buffer, "Press y again to post to {} (on its own, after a pause); n: drop",
                         pending_board(state))
                .value_or("Press y again to post (on its own, after a pause); n: drop"));
}

// n and Esc drop the post the model asked for at once. A y is the one answer that publishes, so it
// counts only as every question's answer does (confirm_ask.hpp): once the question is in the chat,
// typed on its own with quiet before and after it (ai_post_quiet then queues the post). A y that
// does not count, held or typed too soon, leaves the question open and asks for it again; other
// keys wait.
void confirm_model_post(const StateLock& held, AppState& state, const KeyPress& key) {
  PendingPost& pending = state.pending_post;
  // Dropping publishes nothing, so it works even before the question has been shown, unlike y
  // below.
  if (key_is(key, 'n') || key_is(key, kKeyEscape)) {
    post_note(held, state, "Post dropped.");
    pending = PendingPost{};
    return;
  }
  if (!key_is(key, 'y') || !pending.asked) return;
  // This only records the y. Publishing waits for ai_post_quiet, since the quiet that has to
  // follow the key is not known yet.
  confirm_key(pending.ask, key);
  ask_post_again(held, state);
}

}  // namespace

// The second half of answering yes: it takes the report that input has been quiet and publishes if
// that completes the y recorded by confirm_model_post. Otherwise the question stays open. Without
// a pending post the report is ignored.
void ai_post_quiet(UiState& ui, const InputQuiet& quiet) {
  if (ui.app == nullptr) return;
  AppState& state = *ui.app;
  StateLock held(state);
  if (!state.pending_post.present) return;
  if (confirm_quiet(state.pending_post.ask, quiet)) {
    publish_model_post(held, state);
  } else {
    ask_post_again(held, state);
  }
}

namespace {

// ---- Chan panel

void chan_send(const StateLock& held, FeedState& feed, uint8_t mode, std::string_view text) {
  // The input line was already emptied when Enter was taken, so after a refusal the text is gone
  // and has to be typed again.
  if (!create_for(held, feed, mode, text)) return;
  post_line(held, feed, feed.selected_board, mode == kInputNewBoard ? 0 : feed.selected_thread,
            text);
}

// Takes no lock argument because it only moves the selection; the caller, chan_panel_key, holds
// the lock.
void chan_boards_key(FeedState& feed, const KeyPress& key) {
  if (is_down(key)) {
    if (feed.selected_board + 1 < feed.board_count) ++feed.selected_board;
  } else if (is_up(key)) {
    if (feed.selected_board > 0) --feed.selected_board;
  } else if (key_is(key, 'd') || key_is(key, kKeyRight) || key_is(key, kKeyEnter)) {
    feed.view_level = kViewThreads;
    feed.selected_thread = 0;
  } else if (key_is(key, 'n')) {
    open_line(feed.chan_input, kInputNewBoard);
  }
}

void chan_threads_key(const StateLock& held, FeedState& feed, const KeyPress& key) {
  if (is_down(key)) {
    if (feed.selected_thread + 1 < threads_of_selected_board(feed)) ++feed.selected_thread;
  } else if (is_up(key)) {
    if (feed.selected_thread > 0) --feed.selected_thread;
  } else if (key_is(key, 'd') || key_is(key, kKeyRight) || key_is(key, kKeyEnter)) {
    // Opens the thread only if it can be found, so an empty board stays on its thread list.
    if (tui_find_thread(held, feed, feed.selected_board, feed.selected_thread)) {
      feed.view_level = kViewPosts;
      feed.selected_post = 0;
      // Fold bits belong to positions in the list, not to posts, so those of the thread viewed
      // before would otherwise apply to this one.
      feed.expanded.fill(0);
    }
  } else if (key_is(key, 'a') || key_is(key, kKeyLeft) || is_back(key)) {
    feed.view_level = kViewBoards;
  } else if (key_is(key, 'n')) {
    open_line(feed.chan_input, kInputNewThread);
  }
}

// The fold bit of the post at the cursor.
struct FoldBit {
  // A reference into feed.expanded, so changing it through a FoldBit changes the feed itself.
  uint64_t& word;
  uint64_t mask;
};
// Positions past kLastFoldBit share the last bit, because the cursor can run further than the bits
// reach. Otherwise the position splits into word and bit: 70 is bit 6 of word 1. The mask starts
// from a 64-bit one, as shifting an int that far would overflow.
FoldBit fold_bit(FeedState& feed) {
  const uint16_t bit = std::min(feed.selected_post, kLastFoldBit);
  return {feed.expanded[bit / 64], uint64_t{1} << (bit % 64)};
}

// Search keys while the search is open; false for a key the search does not take.
bool chan_search_key(FeedState& feed, const KeyPress& key) {
  // A second slash closes the search just as Esc does, so a slash cannot be part of the search
  // text. Closing also clears it.
  if (key_is(key, kKeyEscape) || key_is(key, '/')) {
    feed.chan_search_active = false;
    feed.chan_search.clear();
  } else if (key_is(key, kKeyBackspace)) {
    if (feed.chan_search.length > 0) {
      feed.chan_search.assign(feed.chan_search.view().substr(0, feed.chan_search.length - 1));
    }
  } else if (const char c = printable_char(key); c != 0) {
    // A character beyond the limit is dropped but still counts as taken, so it does not act as a
    // command in the list.
    if (feed.chan_search.length < kChanSearchChars) {
      feed.chan_search.bytes[feed.chan_search.length++] = c;
    }
  } else {
    // Keys that are not text go back to chan_posts_key, so the list can still be moved while the
    // search is open.
    return false;
  }
  return true;
}

// Asks the relay client for the thread's posts before its oldest one shown.
void request_history(const StateLock& held, FeedState& feed) {
  std::array<FeedItem, kPostsLookedAt> posts;
  const size_t n = posts_of_selected_thread(held, feed, posts);
  int64_t oldest = 0;
  for (size_t i = 0; i < n; ++i) {
    // Zero stands for "none found yet", and posts without a positive time are passed over. Times
    // 0, 500 and 300 set `oldest` to 500 and then to 300.
    if (posts[i].time > 0 && (oldest == 0 || posts[i].time < oldest)) oldest = posts[i].time;
  }
  // Without a dated post there is no point in time to ask before.
  if (oldest == 0) return;
  // There is room for one request, so a newer one replaces the values of an older one. Flag and
  // values are set under the same lock and are seen together.
  feed.history_request = true;
  feed.history_board = feed.selected_board;
  feed.history_thread = feed.selected_thread;
  feed.history_until = oldest;
}

// Opens the composer quoting the poster of the post at the cursor.
void reply_to_cursor(const StateLock& held, FeedState& feed) {
  std::array<FeedItem, kPostsLookedAt> posts;
  const size_t n = posts_of_selected_thread(held, feed, posts);
  if (n == 0) return;
  // The cursor may stand past the last post, so it is pulled back to n - 1. The check for zero
  // above has to come first, or that subtraction would wrap.
  const FeedItem& post = posts[std::min<size_t>(feed.selected_post, n - 1)];
  const std::array<char, 8> id = tui_short_id(post.author, feed.selected_board);
  // Two arrows at 0 and 1, eight characters of the id at 2 to 9 and a blank at 10 make up the 11.
  std::array<char, 11> quote{'>', '>'};
  std::copy(id.begin(), id.end(), quote.begin() + 2);
  quote[10] = ' ';
  // Replaces a draft that was left in the line.
  feed.chan_input.text.assign(std::string_view(quote.data(), quote.size()));
  open_line(feed.chan_input, kInputPost);
}

// The search is offered the key first, so while it is open letters such as n or r are search text
// and not commands.
void chan_posts_key(const StateLock& held, FeedState& feed, const KeyPress& key) {
  if (feed.chan_search_active && chan_search_key(feed, key)) return;
  if (is_down(key)) {
    // The limit is a fixed end and not the number of posts, which is why reply_to_cursor and
    // fold_bit clamp the position themselves.
    if (feed.selected_post < kPostCursorEnd) ++feed.selected_post;
  } else if (is_up(key)) {
    if (feed.selected_post > 0) --feed.selected_post;
  } else if (key_is(key, 'd') || key_is(key, kKeyRight) || key_is(key, kKeyEnter)) {
    const FoldBit bit = fold_bit(feed);
    bit.word ^= bit.mask;
  } else if (key_is(key, 'a') || key_is(key, kKeyLeft)) {
    const FoldBit bit = fold_bit(feed);
    // Works in two steps: the first press sets the post's fold bit, and a press with the bit
    // already set returns to the thread list.
    if ((bit.word & bit.mask) != 0) {
      feed.view_level = kViewThreads;
    } else {
      bit.word |= bit.mask;
    }
  } else if (key_is(key, '/')) {
    feed.chan_search_active = true;
  } else if (is_back(key)) {
    feed.view_level = kViewThreads;
  } else if (key_is(key, 'n')) {
    open_line(feed.chan_input, kInputPost);
  } else if (key_is(key, 'g')) {
    feed.selected_post = 0;
  } else if (key_is(key, 'G') || key_is(key, 'g', kModShift)) {
    // Goes to the fixed end without counting the posts. Both spellings are tested because a
    // shifted g may arrive as a capital or as g with the shift modifier.
    feed.selected_post = kPostCursorEnd;
  } else if (key_is(key, 'l')) {
    request_history(held, feed);
  } else if (key_is(key, 'r')) {
    reply_to_cursor(held, feed);
  }
}

}  // namespace

// The order of the checks decides what a key means. A y typed while the composer is open is text
// and does not answer the question; while the question waits, keys do not reach the trader or
// debate handlers.
void ai_panel_key(UiState& ui, const KeyPress& key) {
  if (ui.app == nullptr) return;
  AppState& state = *ui.app;
  StateLock held(state);
  FeedState& feed = state.feed;
  InputLine& line = feed.social_composer;
  if (line.open) {
    if (auto text = input_line_key(line, key)) {
      // Only the two low bits of ai_mode select the mode. line.mode is still the one the line was
      // opened with, though the line itself is closed by now.
      ai_submit(held, state, ui.ai_mode & 3, line.mode, text->view());
    }
    return;
  }
  if (state.pending_post.present) {
    confirm_model_post(held, state, key);
    return;
  }
  const uint8_t mode = ui.ai_mode & 3;
  if (mode == kModeTrader) {
    ai_trader_key(held, feed, key);
  } else if (mode == kModeDebates) {
    ai_debates_key(held, feed, key);
  }
}

// Pasted characters go into an open composer and are otherwise dropped, so a y in a paste does not
// answer a waiting question.
void ai_panel_type(UiState& ui, char c, bool separator) {
  if (ui.app == nullptr) return;
  StateLock held(*ui.app);
  InputLine& line = ui.app->feed.social_composer;
  if (line.open) type_into_line(line.text, c, separator);
}

// Also true while a question about a model's post waits, since ai_panel_key then takes the keys
// for the answer.
bool ai_input_open(const UiState& ui) {
  if (ui.app == nullptr) return false;
  StateLock held(*ui.app);
  return ui.app->feed.social_composer.open || ui.app->pending_post.present;
}

void chan_panel_key(const KeyPress& key, AppState& state) {
  StateLock held(state);
  FeedState& feed = state.feed;
  InputLine& line = feed.chan_input;
  if (line.open) {
    if (auto text = input_line_key(line, key)) chan_send(held, feed, line.mode, text->view());
    return;
  }
  // Posts are the default, so a view level other than the first two is handled as the post list.
  switch (feed.view_level) {
    case kViewBoards:
      chan_boards_key(feed, key);
      break;
    case kViewThreads:
      chan_threads_key(held, feed, key);
      break;
    default:
      chan_posts_key(held, feed, key);
      break;
  }
}

void chan_panel_type(AppState& state, char c, bool separator) {
  StateLock held(state);
  FeedState& feed = state.feed;
  // The input line has precedence over the search. In the search, separators are left out
  // entirely, so words from two pasted lines run together.
  if (feed.chan_input.open) {
    type_into_line(feed.chan_input.text, c, separator);
  } else if (feed.chan_search_active && !separator && feed.chan_search.length < kChanSearchChars) {
    feed.chan_search.bytes[feed.chan_search.length++] = c;
  }
}

// Counts the open search as well as the input line, because both take characters as text.
bool chan_composer_open(const UiState& ui) {
  if (ui.app == nullptr) return false;
  StateLock held(*ui.app);
  return ui.app->feed.chan_input.open || ui.app->feed.chan_search_active;
}

}  // namespace vmr::tui
