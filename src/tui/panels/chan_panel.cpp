/*
 * Draws the message-board panel into a terminal window: the list of boards, one board's threads,
 * or one thread's posts, chosen by the feed's view level. The entry point packs the window, the
 * state, the lock and one clock reading into a frame that the views share; they only read the
 * state, and the caller's lock must cover the whole call. The selected board and thread carry down
 * from view to view, while the selected post serves both as the first board listed and as the
 * first post shown. The input line is drawn last, over the view.
 */
#include "tui/panels/chan_panel.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/fixed_format.hpp"
#include "core/strings.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/panels/social_feed.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

constexpr size_t kSortedThreads = 16;
// Positions of the shown posts are kept in uint8_t, so this must not exceed 256.
constexpr size_t kPostsShown = 64;
constexpr size_t kHeaderText = 48;
constexpr size_t kAgeText = 8;

Style highlight_row_style() { return palette_style(Slot::Background, Slot::Highlight); }

// What one frame of the panel reads.
struct ChanFrame {
  const StateLock& held;
  const Window& win;
  const AppState& state;
  const FeedState& feed;
  int64_t now;
  int h;
  int w;
};

// The feed's role names, the system's shortened.
std::string_view author_label(const FeedItem& item) {
  return (item.role & 3) == kRoleSystem ? "sys" : feed_role_name(item);
}

Slot author_slot(const FeedItem& item) {
  switch (item.role & 3) {
    case kRoleUser:
      return Slot::Text;
    case kRolePeer:
      return Slot::Info;
    case kRoleSystem:
      return Slot::Dim;
    default:
      return Slot::Highlight;
  }
}

// One bit per post, 64 to a word. Positions from kExpandedPostBits on share the last bit, so the
// word index stays bounded and such posts open and fold together.
bool expanded(const FeedState& feed, size_t position) {
  const size_t bit = std::min(position, kExpandedPostBits - 1);
  return (feed.expanded[bit / 64] >> (bit % 64)) & 1;
}

const ChanBoard* board_at(const FeedState& feed, uint8_t index) {
  return index < feed.board_count ? &feed.boards[index] : nullptr;
}

// The board's name, or "?" when the index is past the table.
std::string_view board_name_at(const FeedState& feed, uint8_t index) {
  const ChanBoard* board = board_at(feed, index);
  return board ? board->name.view() : std::string_view("?");
}

// ---- boards view

// The board's threads (at most 16, table order) sorted newest first; equal times keep their order.
size_t newest_threads(const FeedState& feed, uint8_t board,
                      std::array<size_t, kSortedThreads>& out) {
  size_t n = 0;
  for (size_t i = 0; i < feed.thread_count && n < out.size(); ++i) {
    if (feed.threads[i].board != board) continue;
    size_t at = n++;
    // Insertion sort: older entries move one place down until the new one fits. Times 10, 30, 20
    // give the indices 1, 2, 0. The strict comparison is what keeps equal times in table order.
    while (at > 0 && feed.threads[out[at - 1]].last_time < feed.threads[i].last_time) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = i;
  }
  return n;
}

// Returns the row after the board's threads.
int draw_board_threads(const ChanFrame& f, uint8_t board, int row) {
  std::array<size_t, kSortedThreads> sorted{};
  const size_t n = newest_threads(f.feed, board, sorted);
  // At most three threads, and at most half of the rows left, rounded up, which leaves room for
  // the boards below: with h = 10 and row = 5, three rows are left and two threads are shown. The
  // max keeps a negative count from turning into a huge size_t.
  const size_t shown =
      std::min<size_t>({n, 3, static_cast<size_t>(std::max((f.h - 2 - row + 1) / 2, 0))});
  const Style dim = dim_style();
  for (size_t k = 0; k < shown && row < f.h - 2; ++k) {
    const ChanThread& thread = f.feed.threads[sorted[k]];
    if (thread.title.empty()) continue;
    put(f.win, row, 2, "+ ", dim);
    TextEnd end = put(f.win, row, 4, fit_columns(thread.title.view(), f.w - 20), dim);
    // The first post is not a reply: 3 posts show as 2R, and a thread with a single post gets no
    // tag.
    if (thread.post_count >= 2) {
      std::array<char, 16> replies{};
      put(f.win, row, end.col, format_fixed(replies, " {}R", thread.post_count - 1).value_or(""),
          dim);
    }
    ++row;
  }
  return row;
}

void draw_status_row(const ChanFrame& f) {
  const int row = f.h - 1;
  const Style dim = dim_style();
  if (f.feed.relay_connected) {
    put(f.win, row, 0, "* vmrchan connected", palette_style(Slot::Connected));
    put(f.win, row, 19, fit_columns(f.feed.relay_url.view(), f.w - 20), dim);
  } else if (f.feed.relay_identity.present) {
    put(f.win, row, 0, "~ Connecting...", dim);
  } else {
    put(f.win, row, 0, "- No vmrchan identity", dim);
  }
  if (f.w >= 17) {
    // ring:512/512 fills the 12 characters exactly. The count is drawn after the relay URL, so it
    // covers the tail of a long one.
    std::array<char, 12> ring{};
    const std::string_view text =
        format_fixed(ring, "ring:{}/512", f.feed.feed.count).value_or("ring:?");
    put(f.win, row, f.w - static_cast<int>(text.size()), text, dim);
  }
}

void draw_boards_view(const ChanFrame& f) {
  const FeedState& feed = f.feed;
  const Style dim = dim_style();
  const Style highlight = highlight_row_style();
  put(f.win, 0, 0, "vmrchan", bold(palette_style(Slot::Highlight)));
  put(f.win, 0, 8, " j/k:nav [d/Enter] expand [n]ew", dim);

  // Posts and the latest time per board, from one pass over the ring.
  std::array<uint32_t, kMaxBoards> posts{};
  std::array<int64_t, kMaxBoards> latest{};
  for (size_t k = 0; k < feed.feed.count; ++k) {
    const FeedItem& item = feed.feed.oldest(k);
    // The board number indexes both arrays, so an item with a number out of range is skipped. A
    // latest time still at 0 after the pass stands for a board without posts, and its age is left
    // out below.
    if (item.board >= kMaxBoards) continue;
    ++posts[item.board];
    latest[item.board] = std::max(latest[item.board], item.time);
  }

  int row = 2;
  // Here selected_post is the scroll offset: boards before it are not listed, and an offset past
  // the table lists none. The last two rows are kept free, the bottom one for the status.
  for (size_t b = feed.selected_post; b < feed.board_count && row < f.h - 2; ++b) {
    const ChanBoard& board = feed.boards[b];
    const bool selected = b == feed.selected_board;
    const bool has_threads = board.thread_count > 0;
    if (selected) fill_row(f.win, row, highlight);
    put(f.win, row, 0, has_threads ? (selected ? "v" : "+") : "-", selected ? highlight : dim);
    const TextEnd name_end =
        put(f.win, row, 2, board.name.view(), selected ? highlight : palette_style(Slot::Text));
    // The counts follow the name after two blanks but start no further right than w - 20, so a
    // long name is overwritten rather than pushing them out. A 6-character name from column 2 ends
    // before column 8, and the counts start at 10.
    const int col = std::min(name_end.col + 2, std::max(f.w - 20, 0));
    std::array<char, 24> counts{};
    const std::string_view text =
        format_fixed(counts, "{}t {}m", board.thread_count, posts[b]).value_or("?");
    const TextEnd end = put(f.win, row, col, text, selected ? highlight : dim);
    if (latest[b] != 0) {
      std::array<char, kAgeText> age{};
      put(f.win, row, end.col + 1, format_age(age, f.now - latest[b]), selected ? highlight : dim);
    }
    ++row;
    if (selected && has_threads) row = draw_board_threads(f, static_cast<uint8_t>(b), row);
  }
  draw_status_row(f);
}

// ---- threads view

void draw_threads_view(const ChanFrame& f) {
  const FeedState& feed = f.feed;
  const Style dim = dim_style();
  const Style highlight = highlight_row_style();
  const uint8_t board = feed.selected_board;
  const TextEnd name_end =
      put(f.win, 0, 0, board_name_at(feed, board), bold(palette_style(Slot::Highlight)));
  put(f.win, 0, name_end.col, " - Threads", dim);
  if (f.w >= 31) put(f.win, 0, f.w - 20, "[d] expand [a] back", dim);

  int row = 2;
  int last = -1;
  uint8_t ordinal = 0;
  for (size_t i = 0; i < feed.thread_count; ++i) {
    const ChanThread& thread = feed.threads[i];
    if (thread.board != board) continue;
    // Counted before the row check, so a board whose threads do not fit is not taken for an empty
    // one. selected_thread is this number, not the index in the thread table.
    const uint8_t k = ordinal++;
    if (row >= f.h - 2) continue;
    const bool selected = k == feed.selected_thread;
    if (selected) fill_row(f.win, row, highlight);
    put(f.win, row, 0, selected ? "v" : (thread.post_count == 0 ? "-" : "+"),
        selected ? highlight : dim);
    std::array<char, 8> tag{};
    put(f.win, row, 1, format_index_tag(tag, static_cast<uint8_t>(k + 1)).value_or("#?"),
        selected ? highlight : dim);
    put(f.win, row, 5, fit_columns(thread.title.view(), f.w - 25),
        selected ? highlight : palette_style(Slot::Text));
    std::array<char, kAgeText> age{};
    std::array<char, 24> right{};
    const std::string_view text =
        format_fixed(right, "{}m {}", thread.post_count, format_age(age, f.now - thread.last_time))
            .value_or("?");
    put(f.win, row, f.w - static_cast<int>(text.size()) - 1, text, selected ? highlight : dim);
    last = row++;
  }
  if (ordinal == 0) put(f.win, 2, 1, "No threads yet. Press n to create one.", dim);

  // One blank row below the last thread: with threads on rows 2 and 3 the hint is on row 5. It is
  // left out when it would fall outside the window or on the row of the open input.
  const int hint_row = last < 0 ? 3 : last + 2;
  if (hint_row < f.h - (feed.chan_input.open ? 1 : 0)) {
    put(f.win, hint_row, 1, "[d/Enter] open  [n] new thread  [a/b] back", dim);
  }
}

// ---- posts view

// A line of an expanded post in the colour its opening asks for.
Slot line_slot(std::string_view line) {
  // The longer mark is tested first, since a line with >> also starts with >.
  if (line.starts_with(">>")) return Slot::Info;
  if (line.starts_with(">")) return Slot::Connected;
  if (line.size() >= 8 && line.starts_with("http://")) return Slot::Info;
  if (line.size() >= 9 && line.starts_with("https://")) return Slot::Info;
  return Slot::Text;
}

// A post that begins with "as @" (either case) is an agent speaking for someone: all dim.
bool speaks_as(std::string_view text) {
  return text.size() >= 4 && ascii_lower(text[0]) == 'a' && ascii_lower(text[1]) == 's' &&
         text[2] == ' ' && text[3] == '@';
}

// Draws one post from `row`, below `end`; returns the row where the next one starts.
int draw_post(const ChanFrame& f, const FeedItem& item, size_t position, bool first, int row,
              int end) {
  // The position is the place in the thread's list, not among the search matches, so the number
  // shown and the fold bit stay with the post while a search filters the list.
  const bool open = expanded(f.feed, position);
  put(f.win, row, 0, open ? "v" : "+", first ? palette_style(Slot::Text) : dim_style());
  std::array<char, kAgeText> age{};
  const std::array<char, 8> id = tui_short_id(item.author, item.board);
  const std::string_view status = item.status == kStatusSent    ? " [..]"
                                  : item.status == kStatusAcked ? " [ok]"
                                                                : "";
  std::array<char, kHeaderText> header{};
  if (auto text = format_fixed(header, "#{} {}:{}  {}{}", position + 1, author_label(item),
                               std::string_view(id.data(), id.size()),
                               format_age(age, f.now - item.time), status)) {
    put(f.win, row, 1, *text, bold(palette_style(author_slot(item))));
  }
  const std::string_view text = item.view();
  // A folded post takes two rows, the header and its first line. The returned row may lie past
  // end; the caller's loop stops there.
  if (!open) {
    if (row + 1 < end) {
      put(f.win, row + 1, 3, fit_columns(text.substr(0, text.find('\n')), f.w - 4), dim_style());
    }
    return row + 2;
  }
  ++row;
  const bool all_dim = speaks_as(text);
  for (std::string_view rest = text; row < end;) {
    const size_t nl = rest.find('\n');
    const std::string_view line = fit_columns(rest.substr(0, nl), f.w - 4);
    put(f.win, row++, 3, line, all_dim ? dim_style() : palette_style(line_slot(line)));
    // Without this break npos + 1 would wrap to 0 and the last line would repeat until end.
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  if (row < end) ++row;
  return row;
}

void draw_search_line(const ChanFrame& f) {
  const int row = f.feed.chan_input.open ? f.h - 5 : f.h - 2;
  const Style input = palette_style(Slot::Text, Slot::InputBackground);
  fill_row(f.win, row, input);
  put(f.win, row, 0, "/", bold(palette_style(Slot::Highlight, Slot::InputBackground)));
  const TextEnd end = put(f.win, row, 1, fit_columns(f.feed.chan_search.view(), f.w - 3), input);
  f.win.set(row, end.col, '_', palette_style(Slot::Highlight, Slot::InputBackground));
}

void draw_posts_view(const ChanFrame& f) {
  const FeedState& feed = f.feed;
  const Style dim = dim_style();
  const TextEnd name_end = put(f.win, 0, 0, board_name_at(feed, feed.selected_board),
                               bold(palette_style(Slot::Highlight)));
  const TextEnd sep_end = put(f.win, 0, name_end.col, " > ", dim);
  auto thread = tui_find_thread(f.held, feed, feed.selected_board, feed.selected_thread);
  put(f.win, 0, sep_end.col, thread ? feed.threads[*thread].title.view() : std::string_view("?"),
      bold(palette_style(Slot::Text)));
  if (f.w >= 31) put(f.win, 0, f.w - 9, "[b:back]", dim);

  std::array<FeedItem, kPostsShown> posts{};
  const size_t all =
      tui_thread_posts(f.held, feed, feed.selected_board, feed.selected_thread, posts);
  const std::string_view query = feed.chan_search.view();
  const bool filtering = feed.chan_search_active && !query.empty();
  // Positions in the thread's list of the posts shown.
  std::array<uint8_t, kPostsShown> positions{};
  size_t count = 0;
  for (size_t i = 0; i < all; ++i) {
    if (filtering && !contains_folded(posts[i].view(), query)) continue;
    positions[count++] = static_cast<uint8_t>(i);
  }

  if (filtering && count == 0) {
    put(f.win, 2, 1, "No matches.", dim);
  } else {
    // One row is kept for the hint, five once a search or the input is open: of 24 rows, posts end
    // before row 23 or row 19.
    const int end = (feed.chan_search_active || feed.chan_input.open) ? f.h - 5 : f.h - 1;
    int row = 2;
    if (!filtering && feed.selected_post == 0) {
      if (feed.history_loading) {
        put(f.win, 2, 1, "-- loading older messages... --", palette_style(Slot::Highlight));
      } else {
        put(f.win, 2, 1, "-- [l] load older --", dim);
      }
      row = 3;
    }
    // selected_post can exceed the number of matches, so it is held to the last one: 10 with 4
    // matches gives 3. A count of 0 is handled apart because count - 1 would wrap.
    const size_t p = count == 0 ? 0 : std::min<size_t>(feed.selected_post, count - 1);
    for (size_t i = p; i < count && row < end; ++i) {
      row = draw_post(f, posts[positions[i]], positions[i], i == p, row, end);
    }

    std::array<char, 64> hint{};
    const std::string_view left =
        filtering ? format_fixed(hint, "[/]search  {} matches  [Esc] clear", count).value_or("")
                  : "[n]post [r]reply [l]older [/]search [d]fold [a]back [j/k]";
    put(f.win, f.h - 1, 1, left, dim);
    std::array<char, 16> where{};
    // Counted from 1, or 0/0 for an empty thread. Drawn after the hint, so in a narrow window it
    // overwrites the hint's end.
    const std::string_view right =
        format_fixed(where, "{}/{}", count == 0 ? 0 : p + 1, count).value_or("?");
    put(f.win, f.h - 1, f.w - static_cast<int>(right.size()) - 1, right, dim);
  }
  if (feed.chan_search_active) draw_search_line(f);
}

}  // namespace

void draw_chan_panel(const StateLock& held, const Window& win, const AppState& state) {
  if (win.height() < 3 || win.width() < 20) return;
  const int64_t now = state.seams.now_unix_seconds();
  const ChanFrame f{held, win, state, state.feed, now, win.height(), win.width()};
  draw_rule_row(win);
  switch (f.feed.view_level) {
    case kViewThreads:
      draw_threads_view(f);
      break;
    case kViewPosts:
      draw_posts_view(f);
      break;
    default:
      draw_boards_view(f);
      break;
  }
  // Comes last, so that it covers what the view put on its row, such as the hint of the posts
  // view.
  if (f.feed.chan_input.open) {
    draw_composer_line(win, f.feed.chan_input);
  }
}

}  // namespace vmr::tui
