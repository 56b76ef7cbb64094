/*
 * Checks the wrapping helpers as plain functions first, then draws the chat panel onto an
 * in-memory screen and compares texts and styles cell by cell. The drawing tests share one
 * fixture: `say` pushes messages into its state, the tests set other fields such as the scroll
 * offset or the stream directly, and `draw` renders the result into a new screen of the given
 * size. Both helpers take the state lock for themselves and release it on return. Expected texts
 * are tied to exact columns, so moving a mark or a hint by one column fails here.
 */
#include "tui/panels/chat_panel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/tui_screen.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_row_cells;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

// Starts, widths and ends are byte counts. In the mixed case with width 6, "ab" takes bytes 0 to 1
// and the first wide character bytes 2 to 4; the second would be cut at 6, so the line ends at 5.
// With width 2 not even one character fits, yet the end is 3, since an end equal to the start
// would never let a wrapping loop advance.
TEST(ChatWrap, LineEndsAndCounts) {
  const std::string word(30, 'x');
  struct Case {
    std::string text;
    size_t start;
    size_t width;
    size_t end;
  };
  const Case cases[] = {
      {word, 0, 20, 20},          // no blank: a hard break at the width
      {word, 20, 20, 30},         // the rest fits
      {"hello world", 0, 8, 5},   // the blank at 5 lies in the second half
      {"hello world", 6, 8, 11},  // the next line starts at "world"
      {"a\nb", 0, 10, 2},         // a line feed ends the line even with room left
      {"ab cdefghij", 0, 8, 8},   // the blank at 2 lies in the first half: hard break
      {"abcdefgh ij", 0, 8, 8},   // a blank right after the width ends the line there
      // A hard break never cuts a character: U+6D4B is 3 bytes.
      {"ab\xe6\xb5\x8b\xe6\xb5\x8b\xe6\xb5\x8b", 0, 6, 5},
      {"\xe6\xb5\x8b\xe6\xb5\x8b", 0, 2, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_line_end(c.text, c.start, c.width), c.end) << c.text << " from " << c.start;
  }

  struct Count {
    std::string text;
    size_t width;
    size_t lines;
  };
  // Empty text and a width of 0 still count as one line. "aa bb cc dd" at width 2 gives 4 because
  // the blank left at each break is skipped; otherwise the blanks would take up room on the
  // following lines.
  const Count counts[] = {
      {word, 20, 2}, {"hello world", 8, 2}, {"a\nb", 10, 2}, {"", 10, 1},
      {"abc", 0, 1}, {"abc def", 80, 1},    {"   ", 2, 1},   {"aa bb cc dd", 2, 4},
  };
  for (const Count& c : counts) {
    EXPECT_EQ(wrapped_line_count(c.text, c.width), c.lines) << c.text << " at " << c.width;
  }
}

// Turn 3 gives 2 x 3 + 3 = 9 for a tool call. The same turn on an assistant message stays at 7, so
// the role and the turn both have to match for the tree indent.
TEST(ChatWrap, PrefixWidths) {
  ChatMessage message = tui_make_chat_message(static_cast<uint8_t>(ChatRole::ToolCall), "x", 0);
  EXPECT_EQ(chat_prefix_width(message), 7);  // turn 0 is not a step
  message.turn = 3;
  EXPECT_EQ(chat_prefix_width(message), 9);
  message.role = static_cast<uint8_t>(ChatRole::Assistant);
  EXPECT_EQ(chat_prefix_width(message), 7);
}

// The state sits behind a pointer so that a test can replace it with a new one and begin a second,
// empty history halfway through.
class ChatPanel : public ::testing::Test {
 protected:
  ChatPanel() : state_(tui_new_state(Network::Localhost)) {}

  // A new screen for each call means that no cell of an earlier draw can satisfy a later
  // expectation.
  Screen draw(int rows, int cols) {
    Screen screen(rows, cols);
    StateLock held(*state_);
    draw_chat_panel(held, screen.window(), *state_);
    return screen;
  }
  void say(ChatRole role, std::string_view text, uint8_t turn = 0, uint8_t continuation = 0) {
    ChatMessage message = tui_make_chat_message(static_cast<uint8_t>(role), text, 0);
    message.turn = turn;
    message.continuation = continuation;
    StateLock held(*state_);
    tui_push_chat_message(held, *state_, message);
  }
  FeedState& feed() { return state_->feed; }

  std::unique_ptr<AppState> state_;
};

// Four rows leave the message area exactly one: header, message, rule, input line. At 20 columns
// the header has no room for a key hint, and the input placeholder is cut at the edge.
TEST_F(ChatPanel, SmallestWindowAndTooSmallOnes) {
  say(ChatRole::User, "hi");
  state_->current_slot = 7;
  const Screen screen = draw(4, 20);
  EXPECT_EQ(tui_screen_row(screen, 0), " ready |ws s:7 1msg ");
  EXPECT_EQ(tui_screen_row(screen, 1), "| you  hi           ");
  EXPECT_EQ(tui_screen_row(screen, 2), std::string(20, '-'));
  EXPECT_EQ(tui_screen_row(screen, 3), "> Ask about pools, f");
  // One column or one row short of the minimum must leave all cells at their default, header
  // included.
  for (auto [rows, cols] : {std::pair{4, 19}, std::pair{3, 20}}) {
    const Screen blank = draw(rows, cols);
    for (const Cell& cell : blank.cells()) EXPECT_EQ(cell, Cell{}) << rows << "x" << cols;
  }
}

// The key hint is right-aligned with one blank column after it: "Enter:chat" starts at 49 and ends
// before 59 of 60, and "Esc:back" starts at 51 for the same reason. Column 0 holds no text but
// still has the header's background.
TEST_F(ChatPanel, HeaderStatesAndHints) {
  state_->current_slot = 123;
  state_->ws_live = true;
  Screen screen = draw(10, 60);
  EXPECT_EQ(tui_screen_row(screen, 0),
            tui_row_cells({{1, "ready |ws s:123 0msg"}, {49, "Enter:chat"}}, 60));
  EXPECT_EQ(cell_at(screen, 0, 0).style,
            palette_style(PaletteSlot::Muted, PaletteSlot::InputBackground));
  EXPECT_EQ(cell_at(screen, 0, 1).style,
            palette_style(PaletteSlot::Connected, PaletteSlot::InputBackground));
  EXPECT_EQ(cell_at(screen, 0, 8).style,
            palette_style(PaletteSlot::Connected, PaletteSlot::InputBackground));

  // Thinking, the tail by the change counter, scrolled back, the input open.
  state_->ws_live = false;
  state_->advisor_watch.thinking = true;
  state_->change_counter = 4;
  feed().chat_scroll = 12;
  feed().social_composer.open = true;
  screen = draw(10, 60);
  // The offset is shown as stored, though the history is empty and there is nothing to scroll. The
  // longer state text moves the connection mark from column 8 to 14.
  EXPECT_EQ(tui_screen_row(screen, 0),
            tui_row_cells({{1, "thinking..  |ws s:123 0msg"}, {46, "+12"}, {51, "Esc:back"}}, 60));
  EXPECT_EQ(cell_at(screen, 0, 1).style,
            palette_bold(PaletteSlot::Warning, PaletteSlot::InputBackground));
  EXPECT_EQ(cell_at(screen, 0, 14).style,
            palette_style(PaletteSlot::Offline, PaletteSlot::InputBackground));
  EXPECT_EQ(cell_at(screen, 0, 46).style,
            palette_style(PaletteSlot::Warning, PaletteSlot::InputBackground));

  // Streaming wins over thinking.
  state_->advisor_stream.streaming = true;
  state_->change_counter = 2;
  EXPECT_EQ(tui_screen_text_at(draw(10, 60), 0, 0, 20), " streaming... |ws s:");
}

// The title and the closing line are centred: "Vmr Trader" has 10 characters, so it starts at (40
// - 10) / 2 = 15. The area is the window less header, rule and input line, so 15 rows give 12 and
// 11 rows give 8.
TEST_F(ChatPanel, WelcomeScreens) {
  Screen screen = draw(15, 40);  // a 12-row area
  EXPECT_EQ(tui_screen_row(screen, 3), tui_row_cells({{15, "Vmr Trader"}}, 40));
  EXPECT_EQ(tui_screen_row(screen, 5), tui_row_cells({{4, "Ask me anything:"}}, 40));
  EXPECT_EQ(tui_screen_row(screen, 6), tui_row_cells({{6, "- pool analytics & strategy"}}, 40));
  EXPECT_EQ(tui_screen_row(screen, 9), tui_row_cells({{6, "- token discovery"}}, 40));
  EXPECT_EQ(tui_screen_row(screen, 11), tui_row_cells({{10, "Press Enter to start"}}, 40));
  EXPECT_EQ(cell_at(screen, 3, 15).style, palette_bold(PaletteSlot::Highlight));
  // Below 9 rows of area: one line.
  screen = draw(11, 40);
  EXPECT_EQ(tui_screen_row(screen, 1), tui_row_cells({{0, "Press Enter to chat"}}, 40));
  EXPECT_EQ(tui_screen_row(screen, 2), std::string(40, ' '));
}

// The offset counts lines back from the newest. With 50 one-line messages and 10 rows, offset 0
// shows 41 to 50 and offset 5 shows 36 to 45; 100 is more than the history holds and stops at the
// oldest line.
TEST_F(ChatPanel, ScrollOffsetsPickTheLinesShown) {
  for (int i = 1; i <= 50; ++i) say(ChatRole::User, "line " + std::to_string(i));
  struct Case {
    uint16_t scroll;
    int first;
  };
  for (const Case c : {Case{0, 41}, Case{5, 36}, Case{100, 1}}) {
    feed().chat_scroll = c.scroll;
    const Screen screen = draw(13, 30);  // a 10-row area
    for (int k = 0; k < 10; ++k) {
      std::string expected = "line " + std::to_string(c.first + k);
      expected.resize(8, ' ');
      EXPECT_EQ(tui_screen_text_at(screen, 1 + k, 7, 8), expected) << "scroll " << c.scroll;
    }
  }
}

// The role mark appears when the speaker changes, so the second answer and the chunk keep only the
// bar and the indent. The text column stays at 7 with or without a mark.
TEST_F(ChatPanel, PrefixesOnceForConsecutiveAnswers) {
  say(ChatRole::User, "question");
  say(ChatRole::Assistant, "first answer");
  say(ChatRole::Assistant, "second answer");
  say(ChatRole::Assistant, "chunk", 0, 1);
  say(ChatRole::Error, "failed");
  const Screen screen = draw(10, 40);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 15), "| you  question");
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 19), "| vmr  first answer");
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 20), "|      second answer");
  EXPECT_EQ(tui_screen_text_at(screen, 4, 0, 12), "|      chunk");
  EXPECT_EQ(tui_screen_text_at(screen, 5, 0, 13), "|  !!  failed");
  EXPECT_EQ(cell_at(screen, 1, 0).style, palette_style(PaletteSlot::Info));
  EXPECT_EQ(cell_at(screen, 2, 2).style, palette_bold(PaletteSlot::Highlight));
  EXPECT_EQ(cell_at(screen, 5, 7).style, palette_style(PaletteSlot::Offline));

  // A continuation chunk first in the history shows no prefix either.
  state_ = tui_new_state(Network::Localhost);
  say(ChatRole::Assistant, "tail", 0, 1);
  EXPECT_EQ(tui_screen_text_at(draw(10, 40), 1, 0, 11), "|      tail");
}

// The first 12 bytes are "alpha beta g"; the last blank, at 10, lies in the second half, so the
// line ends there. The remaining "gamma delta" has 11 bytes and fits on the next row.
TEST_F(ChatPanel, WrappedMessageContinuesWithDots) {
  say(ChatRole::Assistant, "alpha beta gamma delta");
  const Screen screen = draw(8, 20);  // text width 12
  EXPECT_EQ(tui_screen_row(screen, 1), tui_row_cells({{0, "| vmr  alpha beta"}}, 20));
  EXPECT_EQ(tui_screen_row(screen, 2), tui_row_cells({{0, "| .    gamma delta"}}, 20));
  EXPECT_EQ(cell_at(screen, 2, 2).style, palette_style(PaletteSlot::Border));
}

// A step's glyph depends on what follows it: the last call of its turn gets the corner, while one
// with a later call of the same turn gets the tee, and a vertical line runs beside its result. The
// step of turn 2 does not count as a sibling of turn 1. An answer after the steps is set off by a
// rule that takes a row of its own.
TEST_F(ChatPanel, StepTreeGlyphs) {
  say(ChatRole::ToolCall, "get_pool", 1);
  say(ChatRole::ToolResult, "ok", 1);
  say(ChatRole::Assistant, "done");
  Screen screen = draw(10, 30);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 13), "| └─ get_pool");
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 7), "|    ok");
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 10), "  ────────");
  EXPECT_EQ(tui_screen_text_at(screen, 4, 0, 11), "| vmr  done");
  EXPECT_EQ(cell_at(screen, 1, 0).style, palette_style(PaletteSlot::Highlight));
  EXPECT_EQ(cell_at(screen, 1, 2).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 2, 5).style, palette_style(PaletteSlot::Text));

  // A second call of the same turn after the result.
  state_ = tui_new_state(Network::Localhost);
  say(ChatRole::ToolCall, "get_pool", 1);
  say(ChatRole::ToolResult, "ok", 1);
  say(ChatRole::ToolCall, "get_farm", 1);
  say(ChatRole::Progress, "nested", 2);
  screen = draw(10, 30);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 13), "| ├─ get_pool");
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 7), "| │  ok");
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 13), "| └─ get_farm");
  EXPECT_EQ(tui_screen_text_at(screen, 4, 0, 13), "|   └─ nested");
}

// The text starts at 7 and "partial answer" has 14 characters, which puts the cursor at column 21.
// The second half shows that the stream counts as a further answer when the prefix is chosen.
TEST_F(ChatPanel, StreamingTailAndCursor) {
  say(ChatRole::User, "q");
  state_->advisor_stream.streaming = true;
  state_->advisor_stream.text.assign("partial answer");
  Screen screen = draw(8, 30);
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 22), "| vmr  partial answer_");
  EXPECT_EQ(cell_at(screen, 2, 21).style, palette_style(PaletteSlot::Highlight));
  // After an answer in the history the stream carries no prefix.
  say(ChatRole::Assistant, "a");
  screen = draw(8, 30);
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 22), "|      partial answer_");
}

// The cursor follows the "> " mark and the text: 2 + 256 = 258. The counter is right-aligned with
// one blank column after it, so "256/256" starts at 262 of 270 and "2/256" at 34 of 40.
TEST_F(ChatPanel, InputLineAndCounter) {
  feed().social_composer.open = true;
  feed().social_composer.text.assign(std::string(256, 'q'));
  Screen screen = draw(6, 270);
  EXPECT_EQ(tui_screen_text_at(screen, 5, 0, 3), "> q");
  EXPECT_EQ(tui_screen_text_at(screen, 5, 258, 1), "_");
  EXPECT_EQ(tui_screen_text_at(screen, 5, 262, 8), "256/256 ");
  EXPECT_EQ(cell_at(screen, 5, 262).style, palette_style(PaletteSlot::Dim));
  // Too narrow for the counter: the cursor sits on the last column.
  screen = draw(6, 40);
  EXPECT_EQ(tui_screen_text_at(screen, 5, 37, 3), "qq_");
  feed().social_composer.text.assign("hi");
  screen = draw(6, 40);
  EXPECT_EQ(tui_screen_row(screen, 5), tui_row_cells({{0, "> hi_"}, {34, "2/256"}}, 40));
}

}  // namespace
}  // namespace vmr::tui
