/*
 * Draws the chat panel: a status header on the top row, the conversation in the middle and the
 * input line on the last two rows. draw_chat_panel checks the size, splits the window and chooses
 * between the messages and a welcome text. draw_messages copies the history under the state lock,
 * counts the screen lines it wraps to, works out how many to skip for the scroll position, then
 * walks the same lines again to draw them. Counting and drawing have to break lines and insert
 * separators alike, or the scroll position drifts; both therefore go through safe_line_end and
 * next_line_start.
 */
#include "tui/panels/chat_panel.hpp"

#include <algorithm>
#include <array>

#include "core/fixed_format.hpp"
#include "core/strings.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

constexpr uint32_t kTreeLine = 0x2500;    // ─
constexpr uint32_t kTreeBranch = 0x251C;  // ├
constexpr uint32_t kTreeLast = 0x2514;    // └
constexpr uint32_t kTreeGuide = 0x2502;   // │
constexpr size_t kStepTurns = 7;
// One past the largest history index, so it cannot be mistaken for a real entry.
constexpr size_t kNoStep = kChatMessages;

// The marks of one role: its prefix, the prefix's colour and weight, the gutter and text colours.
struct RoleMarks {
  // Five columns each, printed from column 2, so a prefix ends just before column 7, where
  // chat_prefix_width puts the text of messages that are not steps.
  std::string_view prefix;
  Slot prefix_slot;
  bool prefix_bold;
  Slot gutter;
  Slot text;
};

// Indexed by the low three bits of a message's role, so the order has to follow the values of
// ChatRole.
constexpr std::array<RoleMarks, 7> kRoleMarks = {{
    {"you  ", Slot::Info, true, Slot::Info, Slot::Text},
    {"vmr  ", Slot::Highlight, true, Slot::Highlight, Slot::Text},
    {" ->  ", Slot::Dim, false, Slot::Dim, Slot::Dim},
    {" <-  ", Slot::Connected, false, Slot::Connected, Slot::Text},
    {" ..  ", Slot::Dim, false, Slot::Border, Slot::Dim},
    {" !!  ", Slot::Offline, true, Slot::Offline, Slot::Offline},
    {"sys  ", Slot::Dim, false, Slot::Dim, Slot::Dim},
}};

// Roles past the table are shown as system messages.
const RoleMarks& role_marks(uint8_t role) {
  // The mask gives 0 to 7 but the table has 7 entries, so 7 falls back to the last one.
  return kRoleMarks[std::min<size_t>(role & 7, kRoleMarks.size() - 1)];
}

// Only the low three bits hold the role; comparing the whole byte would fail as soon as a higher
// bit is set.
bool is_role(const ChatMessage& message, ChatRole role) {
  return (message.role & 7) == static_cast<uint8_t>(role);
}

// Steps are the messages drawn as a tree under their turn. Turn 0 means no turn: a tool call with
// it is drawn like an ordinary message, with a prefix.
bool is_step(const ChatMessage& message) {
  return message.turn != 0 &&
         (is_role(message, ChatRole::ToolCall) || is_role(message, ChatRole::ToolResult) ||
          is_role(message, ChatRole::Progress));
}

// The next line's start after a line that ended at `end`: its blanks skipped.
size_t next_line_start(std::string_view text, size_t end) {
  while (end < text.size() && text[end] == ' ') ++end;
  // Skips spaces only, never a line feed, so an empty line in the text keeps its row: "a\n\nb"
  // makes three lines. Spaces that open a line after a line feed are dropped as well.
  return end;
}

// A line's bytes without the line feed that ends it.
std::string_view line_bytes(std::string_view text, size_t start, size_t end) {
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// Callers continue from the returned end, so it must lie past `start`; an end equal to `start`
// would keep their loops on the same line for ever.
size_t safe_line_end(std::string_view text, size_t start, size_t width) {
  return std::max(wrap_line_end(text, start, width), start + 1);
}

void draw_header(const Window& win, const AppState& state) {
  const int w = win.width();
  const FeedState& feed = state.feed;
  const Style header = palette_style(Slot::Muted, Slot::InputBackground);
  // Fills the row first, so that the gaps between the pieces written below have the header's
  // background.
  for (int col = 0; col < w; ++col) win.set(0, col, ' ', header);

  constexpr std::array<std::string_view, 3> kTails = {".  ", ".. ", "..."};
  // The dots advance with the change counter, not with time: they move when a frame is drawn after
  // the counter has changed.
  const std::string_view tail = kTails[state.change_counter % 3];
  // `c` is the column of the bar after the status word. "ready" fills columns 1 to 5, which gives
  // 7; "streaming" with its three-column tail ends at 12, which gives 14.
  int c = 7;
  // Streaming wins when both flags are set, since thinking is looked at only in the else branch.
  if (state.advisor_stream.streaming) {
    put(win, 0, 1, "streaming", palette_bold(Slot::Highlight, Slot::InputBackground));
    put(win, 0, 10, tail, palette_style(Slot::Highlight, Slot::InputBackground));
    c = 14;
  } else if (state.advisor_watch.thinking) {
    put(win, 0, 1, "thinking", palette_bold(Slot::Warning, Slot::InputBackground));
    put(win, 0, 9, tail, palette_style(Slot::Warning, Slot::InputBackground));
    c = 13;
  } else {
    put(win, 0, 1, "ready", palette_style(Slot::Connected, Slot::InputBackground));
  }
  put(win, 0, c, "|", palette_style(Slot::Dim, Slot::InputBackground));
  put(win, 0, c + 1, "ws",
      palette_style(state.ws_live ? Slot::Connected : Slot::Offline, Slot::InputBackground));

  std::array<char, 24> slot_text{};
  // The slot and the message count vary in length, so each piece starts at the column where the
  // previous one ended.
  TextEnd end = put(win, 0, c + 4,
                    format_fixed(slot_text, "s:{}", state.current_slot).value_or("s:?"), header);
  end = put(win, 0, end.col, " ", header);
  std::array<char, 12> count_text{};
  end = put(win, 0, end.col, format_fixed(count_text, "{}msg", feed.chat.count).value_or("?"),
            header);
  const int e = end.col;

  // The width of the key hint drawn at the end: "Esc:back" is 8 columns, "Enter:chat" is 10.
  const int h = feed.social_composer.open ? 8 : 10;
  if (feed.chat_scroll != 0) {
    std::array<char, 8> scroll{};
    const std::string_view text = format_fixed(scroll, "+{}", feed.chat_scroll).value_or("+?");
    // Leaves two blanks before the hint. With w = 80, h = 10 and "+12", x is 64: the text takes
    // columns 64 to 66 and the hint starts at 69.
    const int x = std::max(w - (static_cast<int>(text.size()) + h + 3), 0);
    if (e + 4 < x) put(win, 0, x, text, palette_style(Slot::Warning, Slot::InputBackground));
  }
  if (e + h + 2 < w) {
    put(win, 0, w - h - 1, feed.social_composer.open ? "Esc:back" : "Enter:chat", header);
  }
}

void draw_welcome(const Window& area) {
  const int a = area.height();
  const int b = area.width();
  const Style dim = palette_style(Slot::Dim);
  // From 9 rows up, m is at least 4, so the title's row m - 4 cannot be negative. At exactly 9
  // rows the title is on row 0 and the last line on row 8.
  if (a < 9) {
    put(area, 0, 0, "Press Enter to chat", dim);
    return;
  }
  const int m = a / 2;
  put(area, m - 4, b < 11 ? 0 : (b - 10) / 2, "Vmr Trader", palette_bold(Slot::Highlight));
  const int x = b > 32 ? (b - 32) / 2 : 1;
  put(area, m - 2, x, "Ask me anything:", dim);
  constexpr std::array<std::string_view, 4> kTopics = {
      "- pool analytics & strategy", "- farm rewards & positions", "- risk analysis & scoring",
      "- token discovery"};
  for (size_t i = 0; i < kTopics.size() && m - 1 + static_cast<int>(i) < a; ++i) {
    put(area, m - 1 + static_cast<int>(i), x + 2, kTopics[i], palette_style(Slot::Text));
  }
  if (m + 4 < a) put(area, m + 4, b < 21 ? 0 : (b - 20) / 2, "Press Enter to start", dim);
}

// The history's layout for one frame: the messages oldest first and their text widths.
struct ChatLayout {
  std::array<ChatMessage, kChatMessages> history{};
  size_t count = 0;
  // Parallel to `history`: the width each message was counted with, kept so that drawing wraps it
  // the same way.
  std::array<uint16_t, kChatMessages> widths{};
  // For turns 1..7 (index turn - 1): the last tool call or progress message of that turn.
  std::array<size_t, kStepTurns> last_step{};
};

// Accepts any turn: those outside 1 to 7 have no slot in the array and give kNoStep.
size_t step_entry(const ChatLayout& layout, uint8_t turn) {
  if (turn < 1 || turn > kStepTurns) return kNoStep;
  return layout.last_step[turn - 1];
}

// Whether message `index` is the last step of its turn: no later call or progress of that turn.
bool last_of_turn(const ChatLayout& layout, size_t index) {
  // With calls at indexes 3 and 5 of one turn and a result at 4, the entry is 5: messages 3 and 4
  // are not last, while 5 and a result after it are.
  const size_t entry = step_entry(layout, layout.history[index].turn);
  return entry == kNoStep || entry <= index;
}

// Turn k has its branch in columns 2k and 2k + 1, and the text follows at 2k + 3. For turn 2 that
// is 4, 5 and 7.
void draw_tree(const Window& area, int row, const ChatLayout& layout, size_t index,
               bool first_line) {
  const ChatMessage& message = layout.history[index];
  const Style tree = palette_style(Slot::Dim);
  const int k = message.turn;
  for (int level = 1; level < k; ++level) {
    const size_t entry = step_entry(layout, static_cast<uint8_t>(level));
    // A lower turn's vertical guide runs past this message only while that turn still has a call
    // or progress message to come.
    if (entry != kNoStep && index < entry) area.set(row, 2 * level, kTreeGuide, tree);
  }
  const bool last = last_of_turn(layout, index);
  // Results and wrapped lines get no branch of their own, only the guide that joins the steps
  // above and below; after the turn's last step the column stays blank.
  if (is_role(message, ChatRole::ToolResult) || !first_line) {
    if (!last) area.set(row, 2 * k, kTreeGuide, tree);
    return;
  }
  area.set(row, 2 * k, last ? kTreeLast : kTreeBranch, tree);
  area.set(row, 2 * k + 1, kTreeLine, tree);
}

void draw_messages(const StateLock& held, const Window& area, const AppState& state) {
  const int a = area.height();
  const int b = area.width();
  const FeedState& feed = state.feed;
  ChatLayout layout;
  layout.count = tui_copy_chat_history(held, state, layout.history);
  layout.last_step.fill(kNoStep);
  // Later messages overwrite earlier ones, which leaves the last index per turn. Results are not
  // recorded, so one that follows the last call does not hold the branch open.
  for (size_t i = 0; i < layout.count; ++i) {
    const ChatMessage& message = layout.history[i];
    if (message.turn < 1 || message.turn > kStepTurns) continue;
    if (is_role(message, ChatRole::ToolCall) || is_role(message, ChatRole::Progress)) {
      layout.last_step[message.turn - 1] = i;
    }
  }

  const std::string_view stream = state.advisor_stream.text.view();
  const bool streaming = state.advisor_stream.streaming && !stream.empty();
  // Text starts at column 7 and the last column is kept for the cursor, hence 8 less than the
  // width, and 1 at least.
  const size_t stream_width = static_cast<size_t>(std::max(b, 9) - 8);

  size_t total = 0;
  for (size_t i = 0; i < layout.count; ++i) {
    const ChatMessage& message = layout.history[i];
    const int p = chat_prefix_width(message);
    // Leaves the last column free: with b = 60 and a prefix of 7 the text is 52 wide, columns 7 to
    // 58. Where the prefix takes up the whole area the width is 1, not a negative number.
    layout.widths[i] = static_cast<uint16_t>(p + 1 < b ? b - p - 1 : 1);
    total += wrapped_line_count(message.view(), layout.widths[i]);
    // The separator row after a run of steps. The condition must match the one in the drawing
    // loop, or each run would shift the view by a line.
    if (i > 0 && is_step(layout.history[i - 1]) && !is_step(message)) ++total;
  }
  // The stream's lines count as well, so the history moves up to make room for the answer as it
  // grows.
  if (streaming) total += wrapped_line_count(stream, stream_width);

  const size_t rows = static_cast<size_t>(a);
  const size_t scroll = feed.chat_scroll;
  size_t skip = 0;
  // With 50 lines, 20 rows and a scroll of 5, 25 lines are skipped. The comparison comes before
  // the subtraction because these are unsigned: a scroll beyond the oldest line gives 0 instead of
  // wrapping round.
  if (total > rows) skip = total - rows > scroll ? total - rows - scroll : 0;

  size_t counter = 0;
  int row = 0;
  // Takes the next line's number; true when the line is drawn (it then has a row).
  auto take_line = [&]() { return counter++ >= skip; };

  for (size_t i = 0; i < layout.count && row < a; ++i) {
    const ChatMessage& message = layout.history[i];
    const bool step = is_step(message);
    // take_line() has to stay last in the condition: it uses up a line number, which may happen
    // only where a separator was counted.
    if (i > 0 && is_step(layout.history[i - 1]) && !step && take_line()) {
      for (int col = 2; col <= 9 && col < b; ++col) {
        area.set(row, col, kTreeLine, palette_style(Slot::Dim));
      }
      if (++row >= a) break;
    }
    bool show_prefix;
    // A run of messages with the same role shows its prefix once, on the first; a continuation
    // never shows one, even at the top of the history.
    if (i == 0 || message.continuation != 0) {
      show_prefix = message.continuation == 0;
    } else {
      show_prefix = (message.role & 7) != (layout.history[i - 1].role & 7);
    }
    const RoleMarks& marks = role_marks(message.role);
    const int p = chat_prefix_width(message);
    const std::string_view text = message.view();
    size_t start = 0;
    bool first = true;
    // The body runs at least once, so an empty message takes one row, as wrapped_line_count
    // reports for empty text.
    do {
      const size_t end = text.empty() ? 0 : safe_line_end(text, start, layout.widths[i]);
      if (take_line()) {
        area.set(row, 0, '|', palette_style(step ? Slot::Highlight : marks.gutter));
        if (step) {
          draw_tree(area, row, layout, i, first);
        } else if (first) {
          if (show_prefix) {
            Style prefix = palette_style(marks.prefix_slot);
            prefix.bold = marks.prefix_bold;
            print(area, row, 2, marks.prefix, prefix);
          }
        } else {
          area.set(row, 2, '.', palette_style(Slot::Border));
        }
        put(area, row, p, line_bytes(text, start, end), palette_style(marks.text));
        ++row;
      }
      first = false;
      start = next_line_start(text, end);
    } while (start < text.size() && row < a);
  }

  if (!streaming || row >= a) return;
  // When the history already ends with an assistant message, the stream reads on from it and gets
  // no prefix of its own.
  const bool after_answer =
      layout.count > 0 && is_role(layout.history[layout.count - 1], ChatRole::Assistant);
  // Limits the cursor's offset so that it stops in the last column, 7 + (b - 8) = b - 1.
  const size_t cursor_room = static_cast<size_t>(std::max(b, 8) - 8);
  size_t start = 0;
  bool first = true;
  while (row < a) {
    const size_t end = safe_line_end(stream, start, stream_width);
    const std::string_view line = line_bytes(stream, start, end);
    area.set(row, 0, '|', palette_style(Slot::Highlight));
    if (first) {
      if (!after_answer) print(area, row, 2, "vmr  ", palette_bold(Slot::Highlight));
    } else {
      area.set(row, 2, '.', palette_style(Slot::Border));
    }
    put(area, row, 7, line, palette_style(Slot::Text));
    start = next_line_start(stream, end);
    // The cursor goes on the last line drawn, whether the text ended there or the area ran out of
    // rows.
    if (start >= stream.size() || row == a - 1) {
      area.set(row, 7 + static_cast<int>(std::min(line.size(), cursor_room)), '_',
               palette_style(Slot::Highlight));
      break;
    }
    first = false;
    ++row;
  }
}

void draw_input_line(const Window& win, const FeedState& feed) {
  const int w = win.width();
  const int h = win.height();
  for (int col = 0; col < w; ++col) win.set(h - 2, col, '-', palette_style(Slot::Border));
  const InputLine& input = feed.social_composer;
  if (!input.open) {
    put(win, h - 1, 0, "> ", palette_style(Slot::Dim));
    put(win, h - 1, 2, "Ask about pools, farms, strategy...", palette_style(Slot::Border));
    return;
  }
  put(win, h - 1, 0, "> ", palette_bold(Slot::Highlight));
  put(win, h - 1, 2, input.text.view(), palette_style(Slot::Text));
  // The text starts at column 2, so 10 bytes put the cursor at column 12; a longer text holds it
  // in the last column.
  const int cursor = std::min(static_cast<int>(input.text.length) + 2, w - 1);
  win.set(h - 1, cursor, '_', palette_style(Slot::Highlight));
  std::array<char, 8> counter{};
  if (auto text = format_fixed(counter, "{}/256", input.text.length)) {
    const int length = static_cast<int>(text->size());
    // The counter gives way to the text: it is drawn only while more than three columns separate
    // the cursor from column w - length.
    if (cursor + 3 < w - length) put(win, h - 1, w - length - 1, *text, palette_style(Slot::Dim));
  }
}

}  // namespace

// The column where a message's text starts. For a step it leaves room for the tree: turn 1 gives
// 5, turn 7 gives 17.
uint16_t chat_prefix_width(const ChatMessage& message) {
  return is_step(message) ? static_cast<uint16_t>(2 * message.turn + 3) : 7;
}

// Returns the offset just past the line that begins at `start`. A line feed belongs to the line it
// ends, while a space at a break is left for next_line_start to skip.
size_t wrap_line_end(std::string_view text, size_t start, size_t width) {
  const size_t n = text.size();
  if (start >= n) return n;
  const size_t look = std::min(width, n - start);
  for (size_t i = start; i < start + look; ++i) {
    if (text[i] == '\n') return i + 1;
  }
  if (n - start <= width) return n;
  // Looks back for a space, but only as far as just past half the width, so that a long word does
  // not leave a very short line. At width 8, "hello world foo" breaks at 5, whereas "abc
  // defghijkl", with its space at 3, is cut into "abc defg".
  for (size_t i = start + width; i >= start + width / 2 + 1; --i) {
    if (text[i] == ' ') return i;
  }
  // A hard break falls between characters, and takes one at least.
  size_t end = start + utf8_prefix(text.substr(start), width).size();
  // Not even one character fitted: take it whole, its first byte and the continuation bytes after
  // it, since an empty line would make no progress.
  if (end == start) {
    ++end;
    while (end < n && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return end;
}

// Steps through the text as the drawing loops do, so a line feed or blanks at the very end add no
// line: "a\n" counts as 1.
size_t wrapped_line_count(std::string_view text, size_t width) {
  if (text.empty() || width == 0) return 1;
  size_t lines = 0;
  for (size_t start = 0; start < text.size();) {
    ++lines;
    start = next_line_start(text, safe_line_end(text, start, width));
  }
  return std::max<size_t>(lines, 1);
}

void draw_chat_panel(const StateLock& held, const Window& win, const AppState& state) {
  // Four rows are the header, one row of messages and the two of the input line.
  if (win.height() < 4 || win.width() < 20) return;
  const FeedState& feed = state.feed;
  draw_header(win, state);
  // Starts below the header and stops above the input line's rule: 3 rows less than the window.
  const Window area = win.child(0, 1, win.width(), win.height() - 3);
  const bool streaming = state.advisor_stream.streaming && !state.advisor_stream.text.empty();
  // A stream that has begun but has no text yet does not count, so an empty history keeps the
  // welcome text until the first words arrive.
  if (feed.chat.count != 0 || streaming) {
    draw_messages(held, area, state);
  } else {
    draw_welcome(area);
  }
  draw_input_line(win, feed);
}

}  // namespace vmr::tui
