/*
 * Renders the Chan panel into an in-memory screen and compares its rows character by character and
 * chosen cells by style. The fixture owns one application state under a fixed clock. A test fills
 * the feed with thread() and post(), sets the view, selection, search or relay fields directly,
 * then calls draw(), which starts from a new screen, so nothing carries over between frames but
 * the state itself. Expected ages follow from offsets to the fixed time, and expected rows are
 * padded to the full width, so stray characters at the right edge fail too.
 */
#include "tui/panels/chan_panel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/tui_screen.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;
using testing::tui_screen_text_at;

// The fixture's clock is set to this time, so an age is exact: a post at kChanNow - 120 reads "2m"
// however long the test runs.
constexpr int64_t kChanNow = 1'770'000'000;

// Cuts as well as pads: text longer than `width` loses its end, which the posts view test relies
// on for a key hint wider than the screen.
std::string chan_padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

class ChanPanel : public ::testing::Test {
 protected:
  // clock_ is built from *state_, so state_ has to be declared first: members are initialised in
  // declaration order and destroyed in reverse.
  ChanPanel() : state_(tui_new_state(Network::Localhost)), clock_(*state_, kChanNow) {}

  // Takes the state lock itself and holds it for the whole draw; the tests change the feed between
  // calls, outside that lock.
  Screen draw(int rows, int cols) {
    Screen screen(rows, cols);
    StateLock held(*state_);
    draw_chan_panel(held, screen.window(), *state_);
    return screen;
  }
  FeedState& feed() { return state_->feed; }
  // Returns the index in the feed's thread table, which is not the per-board ordinal that post()
  // takes.
  size_t thread(uint8_t board, std::string_view title, int64_t last_time) {
    StateLock held(*state_);
    auto index = tui_chan_create_thread(held, feed(), board, title);
    EXPECT_TRUE(index);
    // Overwrites the time set at creation, so that a test decides how old the thread is and where
    // it sorts.
    feed().threads[*index].last_time = last_time;
    return *index;
  }
  // `ordinal` counts threads within the board from 0: post(2, 1, ...) lands in the second thread
  // made on board 2. The defaults describe a peer's message that came through the relay.
  void post(uint8_t board, uint8_t ordinal, std::string_view text, int64_t time,
            uint8_t role = kRolePeer, uint8_t source = kSourceRelay, uint8_t status = 0) {
    FeedItem item;
    item.board = board;
    item.thread = ordinal;
    item.set_text(text);
    item.time = time;
    item.role = role;
    item.source = source;
    item.status = status;
    // Every post has the same author bytes; the posts view test derives the expected short id from
    // an equal array, so the two must change together.
    item.author = {1, 2, 3, 4, 5, 6, 7, 8};
    StateLock held(*state_);
    tui_feed_push(held, feed(), item);
  }

  std::unique_ptr<AppState> state_;
  StateClock clock_;
};

TEST_F(ChanPanel, TooSmallWindowsStayBlank) {
  // Each size misses one limit by one: 19 columns with enough rows, then 2 rows with enough
  // columns.
  for (auto [rows, cols] : {std::pair{10, 19}, std::pair{2, 60}}) {
    const Screen screen = draw(rows, cols);
    for (int row = 0; row < rows; ++row) {
      EXPECT_EQ(tui_screen_row(screen, row), std::string(cols, ' ')) << rows << "x" << cols;
    }
  }
  // 3 rows by 20 columns is the smallest window that draws, which pins both limits from the other
  // side.
  EXPECT_NE(tui_screen_row(draw(3, 20), 1), std::string(20, ' '));
}

TEST_F(ChanPanel, BoardsViewListsBoardsAndTheStatus) {
  // No thread is created for these posts, so the board's line counts 0t next to 2m. In "0t 2m 2m"
  // the first 2m is the message count and the second the age, 120 seconds.
  post(1, 0, "a", kChanNow - 120);
  post(1, 0, "b", kChanNow - 7200);
  feed().selected_board = 1;
  const Screen screen = draw(12, 60);
  EXPECT_EQ(tui_screen_row(screen, 0), chan_padded("vmrchan  j/k:nav [d/Enter] expand [n]ew", 60));
  EXPECT_EQ(tui_screen_row(screen, 1), std::string(60, '-'));
  EXPECT_EQ(tui_screen_row(screen, 2), chan_padded("- /defi/  0t 0m", 60));
  // The selected board: a highlight row, 2 posts, the newest 2 minutes old.
  EXPECT_EQ(tui_screen_row(screen, 3), chan_padded("- /quant/  0t 2m 2m", 60));
  // Column 40 lies well past the text, so this checks that the highlight covers the blank part of
  // the row too.
  EXPECT_EQ(cell_at(screen, 3, 40).style,
            palette_style(PaletteSlot::Background, PaletteSlot::Highlight));
  EXPECT_EQ(cell_at(screen, 2, 0).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 2, 2).style, palette_style(PaletteSlot::Text));
  EXPECT_EQ(cell_at(screen, 0, 0).style, bold(palette_style(PaletteSlot::Highlight)));
  // Rows stop above height - 2: boards on rows 2..9, so 7 boards fit.
  EXPECT_EQ(tui_screen_text_at(screen, 8, 0, 9), "- /scam/ ");
  EXPECT_EQ(tui_screen_row(screen, 9), std::string(60, ' '));
  // 50 columns of status plus the 10 of "ring:2/512" fill the 60 exactly, so the counter sits
  // flush right; its 2 is the two posts pushed above.
  EXPECT_EQ(tui_screen_row(screen, 11), chan_padded("- No vmrchan identity", 50) + "ring:2/512");

  // The status goes through three stages: no identity, an identity without a connection, then
  // connected with the relay's address beside it.
  feed().relay_identity.present = true;
  EXPECT_EQ(tui_screen_text_at(draw(12, 60), 11, 0, 16), "~ Connecting... ");
  feed().relay_connected = true;
  feed().relay_url.assign("wss://relay.example/vmrchan");
  const Screen up = draw(12, 60);
  EXPECT_EQ(tui_screen_row(up, 11),
            "* vmrchan connected" + chan_padded("wss://relay.example/vmrchan", 31) + "ring:2/512");
  EXPECT_EQ(cell_at(up, 11, 0).style, palette_style(PaletteSlot::Connected));
  // The selected-post value skips boards at the top.
  feed().selected_post = 5;
  // With 5 boards skipped, board 5 moves up to row 2, where board 0 stood.
  EXPECT_EQ(tui_screen_text_at(draw(12, 60), 2, 0, 9), "- /alpha/");
}

TEST_F(ChanPanel, SelectedBoardShowsItsNewestThreads) {
  // Ages 500, 100, 300, 100 and 50 seconds for threads 0 to 4. The three newest are 4, then 1 and
  // 3, whose equal times test the tie; threads 2 and 0 are left out.
  const int64_t times[] = {kChanNow - 500, kChanNow - 100, kChanNow - 300, kChanNow - 100,
                           kChanNow - 50};
  for (int k = 0; k < 5; ++k) thread(0, "thread " + std::to_string(k), times[k]);
  post(0, 4, "x", 0);
  post(0, 4, "y", 0);
  post(0, 4, "z", 0);
  // Set again after the posts, which carry time 0, so the expected order does not depend on what
  // pushing them does to the thread's time.
  feed().threads[4].last_time = kChanNow - 50;
  const Screen screen = draw(14, 60);
  // Compares 18 columns only, which end two letters into the age.
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 18), "v /defi/  5t 3m no");
  // Newest first; equal times keep table order.
  EXPECT_EQ(tui_screen_row(screen, 3), chan_padded("  + thread 4 2R", 60));
  EXPECT_EQ(tui_screen_row(screen, 4), chan_padded("  + thread 1", 60));
  EXPECT_EQ(tui_screen_row(screen, 5), chan_padded("  + thread 3", 60));
  // The next board follows at once on row 6, which proves that three threads is the limit here
  // although five exist.
  EXPECT_EQ(tui_screen_text_at(screen, 6, 0, 9), "- /quant/");
  EXPECT_EQ(cell_at(screen, 3, 4).style, palette_style(PaletteSlot::Dim));

  // Few rows left: half of them. On a 7-row window boards sit on rows 2..4; after the selected
  // board's row 2 two rows remain, so one thread.
  feed().selected_board = 0;
  const Screen small = draw(7, 60);
  EXPECT_EQ(tui_screen_row(small, 3), chan_padded("  + thread 4 2R", 60));
  EXPECT_EQ(tui_screen_text_at(small, 4, 0, 9), "- /quant/");
}

TEST_F(ChanPanel, ThreadsView) {
  feed().view_level = kViewThreads;
  feed().selected_board = 2;
  Screen empty = draw(10, 50);
  EXPECT_EQ(tui_screen_row(empty, 0),
            chan_padded("/crypto/ - Threads", 30) + "[d] expand [a] back ");
  EXPECT_EQ(tui_screen_row(empty, 2), chan_padded(" No threads yet. Press n to create one.", 50));
  EXPECT_EQ(tui_screen_row(empty, 3),
            chan_padded(" [d/Enter] open  [n] new thread  [a/b] back", 50));

  // Here threads keep table order: the hour-old "first" stays #1 above the newer "second", unlike
  // the newest-first list under a board.
  thread(2, "first", kChanNow - 3600);
  thread(2, "second", kChanNow);
  post(2, 1, "hi", kChanNow);
  feed().selected_thread = 1;
  const Screen screen = draw(10, 50);
  EXPECT_EQ(tui_screen_row(screen, 2), chan_padded("-#1  first", 44) + "0m 1h ");
  EXPECT_EQ(tui_screen_row(screen, 3), chan_padded("v#2  second", 43) + "1m now ");
  EXPECT_EQ(cell_at(screen, 3, 20).style,
            palette_style(PaletteSlot::Background, PaletteSlot::Highlight));
  EXPECT_EQ(tui_screen_row(screen, 4), std::string(50, ' '));
  // With threads listed, the key hint comes after one blank row; in the empty view it follows the
  // message directly.
  EXPECT_EQ(tui_screen_row(screen, 5),
            chan_padded(" [d/Enter] open  [n] new thread  [a/b] back", 50));
}

TEST_F(ChanPanel, PostsViewListsHeadersAndTheLoadOlderLine) {
  thread(3, "gm", kChanNow);
  // At 30 seconds the age still reads "now". The agent's post is labelled by its source, "risk:",
  // while the user's post below reads "you:" although its source is the system.
  post(3, 0, "first line\nsecond line", kChanNow - 30, kRoleAgent, kSourceRisk, kStatusAcked);
  post(3, 0, "a reply", kChanNow - 600, kRoleUser, kSourceSystem, kStatusSent);
  feed().view_level = kViewPosts;
  feed().selected_board = 3;
  const std::array<char, 8> id = tui_short_id(std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}, 3);
  const std::string author(id.data(), id.size());

  Screen screen = draw(12, 50);
  EXPECT_EQ(tui_screen_row(screen, 0), chan_padded("/meme/ > gm", 41) + "[b:back] ");
  EXPECT_EQ(tui_screen_row(screen, 2), chan_padded(" -- [l] load older --", 50));
  EXPECT_EQ(tui_screen_row(screen, 3), chan_padded("+#1 risk:" + author + "  now [ok]", 50));
  EXPECT_EQ(cell_at(screen, 3, 1).style, bold(palette_style(PaletteSlot::Highlight)));
  EXPECT_EQ(cell_at(screen, 3, 0).style, palette_style(PaletteSlot::Text));
  // A folded post previews its first line only; "second line" is not drawn, and the next header
  // follows on row 5.
  EXPECT_EQ(tui_screen_row(screen, 4), chan_padded("   first line", 50));
  EXPECT_EQ(tui_screen_row(screen, 5), chan_padded("+#2 you:" + author + "  10m [..]", 50));
  EXPECT_EQ(cell_at(screen, 5, 0).style, palette_style(PaletteSlot::Dim));
  // The key hint runs past the right edge; the position is put over its end.
  std::string last_row =
      chan_padded(" [n]post [r]reply [l]older [/]search [d]fold [a]back [j/k]", 50);
  // The hint is 58 characters, cut to 50. The position covers columns 46 to 48, so column 49 still
  // shows a letter of the hint.
  last_row.replace(46, 3, "1/2");
  EXPECT_EQ(tui_screen_row(screen, 11), last_row);

  feed().history_loading = true;
  EXPECT_EQ(tui_screen_row(draw(12, 50), 2), chan_padded(" -- loading older messages... --", 50));
  // One post down: the list starts at row 2 with that post.
  feed().selected_post = 1;
  screen = draw(12, 50);
  // The load-older line is gone from row 2: it was shown above the first post and scrolls away
  // with it.
  EXPECT_EQ(tui_screen_row(screen, 2), chan_padded("+#2 you:" + author + "  10m [..]", 50));
  EXPECT_EQ(tui_screen_text_at(screen, 11, 46, 3), "2/2");
  // A cursor past the end shows the last post.
  feed().selected_post = 65535;
  EXPECT_EQ(tui_screen_text_at(draw(12, 50), 2, 0, 3), "+#2");
}

TEST_F(ChanPanel, ExpandedPostsColourTheirLines) {
  thread(0, "links", kChanNow);
  post(0, 0, "> quoted line\n>> reply to\nhttps://example.com/x\nplain", kChanNow);
  post(0, 0, "As @someone: >> not coloured", kChanNow);
  feed().view_level = kViewPosts;
  feed().selected_post = 0;
  // The two low bits unfold the two posts. Row 2 is the load-older line, the first header is on
  // row 3, its four lines on 4 to 7, a blank on 8 and the second header on 9.
  feed().expanded[0] = 0b11;
  const Screen screen = draw(16, 40);
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 3), "v#1");
  EXPECT_EQ(tui_screen_row(screen, 4), chan_padded("   > quoted line", 40));
  // The colour depends on how a line begins: ">" gives Connected, ">>" and a web address give
  // Info, anything else in this post gives Text.
  EXPECT_EQ(cell_at(screen, 4, 3).style, palette_style(PaletteSlot::Connected));
  EXPECT_EQ(cell_at(screen, 5, 3).style, palette_style(PaletteSlot::Info));
  EXPECT_EQ(cell_at(screen, 6, 3).style, palette_style(PaletteSlot::Info));
  EXPECT_EQ(cell_at(screen, 7, 3).style, palette_style(PaletteSlot::Text));
  EXPECT_EQ(tui_screen_row(screen, 8), std::string(40, ' '));  // the blank row after a post
  EXPECT_EQ(tui_screen_text_at(screen, 9, 0, 3), "v#2");
  // The second post is not selected and its text is Dim; a ">>" in the middle of the line does not
  // turn its start to Info.
  EXPECT_EQ(cell_at(screen, 10, 3).style, palette_style(PaletteSlot::Dim));
}

TEST_F(ChanPanel, SearchFiltersWithoutCase) {
  thread(1, "t", kChanNow);
  post(1, 0, "nothing here", kChanNow);
  post(1, 0, "the new pool is live", kChanNow);
  feed().view_level = kViewPosts;
  feed().selected_board = 1;
  feed().chan_search_active = true;
  feed().chan_search.assign("POOL");
  Screen screen = draw(14, 50);
  // The list starts on row 2, so a search also drops the load-older line.
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 3), "+#2");  // numbered as in the whole thread
  EXPECT_EQ(tui_screen_row(screen, 3), chan_padded("   the new pool is live", 50));
  // The position counts matches, not posts: post #2 of the thread is 1/1 here.
  EXPECT_EQ(tui_screen_row(screen, 13),
            chan_padded(" [/]search  1 matches  [Esc] clear", 46) + "1/1 ");
  EXPECT_EQ(tui_screen_row(screen, 12), chan_padded("/POOL_", 50));
  EXPECT_EQ(cell_at(screen, 12, 0).style,
            bold(palette_style(PaletteSlot::Highlight, PaletteSlot::InputBackground)));
  EXPECT_EQ(cell_at(screen, 12, 20).style,
            palette_style(PaletteSlot::Text, PaletteSlot::InputBackground));

  feed().chan_search.assign("absent");
  screen = draw(14, 50);
  EXPECT_EQ(tui_screen_row(screen, 2), chan_padded(" No matches.", 50));
  EXPECT_EQ(tui_screen_row(screen, 3), std::string(50, ' '));
  // Without a match the bottom row is blank: neither the match count nor a position is drawn.
  EXPECT_EQ(tui_screen_row(screen, 13), std::string(50, ' '));
  EXPECT_EQ(tui_screen_row(screen, 12), chan_padded("/absent_", 50));

  // With the input line open the search line moves up, above the composer.
  feed().chan_input.open = true;
  feed().chan_input.text.assign("draft");
  screen = draw(14, 50);
  // On 14 rows the search line goes from row 12 to row 9, which leaves rows 11 and 12 to the
  // composer's title and text.
  EXPECT_EQ(tui_screen_row(screen, 9), chan_padded("/absent_", 50));
  EXPECT_EQ(tui_screen_row(screen, 11), chan_padded("Post: (Enter=send Esc=cancel)", 50));
  EXPECT_EQ(tui_screen_row(screen, 12), chan_padded(" draft_", 50));
}

}  // namespace
}  // namespace vmr::tui
