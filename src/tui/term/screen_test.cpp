/*
 * Draws short texts into small screens held in memory and compares the result with exact expected
 * rows, so no terminal is needed. The larger tests are tables: each case gets a fresh screen,
 * draws through its window, and is read back with screen_text. That text carries no styles and
 * adds nothing for covered cells, so styles, marks and the second half of wide characters are
 * checked separately with cell_at. Column counts are checked through the TextEnd that put and
 * print return, and fit_columns is held to the same counts as put.
 */
#include "tui/term/screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vmr::tui {
namespace {

// The default style, equal to that of a blank cell, for cases where only the characters matter.
constexpr Style kScreenPlain{};
// Differs from kScreenBoldOnBlue in foreground, background and weight, so a cell given the wrong
// segment's style cannot compare equal.
constexpr Style kScreenRed{Colour::rgb(255, 0, 0), Colour::terminal_default(), false};
constexpr Style kScreenBoldOnBlue{Colour::hex(0x102030), Colour::rgb(0, 0, 255), true};

// A case of the two table tests below. The expected text must spell out every row at full width,
// trailing blanks included, since a blank cell reads back as a space.
struct ScreenDrawCase {
  const char* name;
  int rows;
  int cols;
  std::function<void(Window)> draw;  // given the whole screen's window
  std::string text;                  // screen_text afterwards
};

// Covers narrow text: where print wraps and stops, how put clips, and how nested windows cut what
// is drawn. Text is laid out by the window's own size and only then clipped, so the child at (-2,
// -1) of size 4 by 3 places all twelve letters but shows only "gh" and "kl".
TEST(ScreenDraw, PrintAndPutGiveExactScreens) {
  const ScreenDrawCase cases[] = {
      {"print at a position", 2, 6, [](Window w) { print(w, 1, 2, "ab", kScreenPlain); },
       "      \n  ab  \n"},
      {"print wraps by character at the window edge", 3, 4,
       [](Window w) { print(w, 0, 2, "abcdefgh", kScreenPlain); }, "  ab\ncdef\ngh  \n"},
      {"print stops below the last row", 2, 3,
       [](Window w) { print(w, 1, 0, "abcdefgh", kScreenPlain); }, "   \nabc\n"},
      {"print from past the edge starts the next row", 2, 3,
       [](Window w) { print(w, 0, 3, "xy", kScreenPlain); }, "   \nxy \n"},
      {"print of segments continues where the last ended", 1, 8,
       [](Window w) {
         // The empty segment takes no cell: "ab" fills columns 1 and 2, "cd" 3 and 4, and "e"
         // follows directly at 5.
         const Segment segs[] = {
             {"ab", kScreenPlain}, {"cd", kScreenRed}, {"", kScreenRed}, {"e", kScreenPlain}};
         print(w, 0, 1, segs);
       },
       " abcde  \n"},
      {"print of UTF-8 takes one cell per code point", 1, 5,
       [](Window w) { print(w, 0, 0, "\xe2\xa3\xbf\xc3\xa9\xe2\x96\x88", kScreenPlain); },
       "\xe2\xa3\xbf\xc3\xa9\xe2\x96\x88  \n"},
      {"print shows controls as ? and broken UTF-8 as U+FFFD", 1, 12,
       [](Window w) {
         // The bytes C2 9B form U+009B, a C1 control, and give one "?". The 9B after them has no
         // lead byte and the final C3 has no continuation, so each becomes U+FFFD. The row uses 10
         // of its 12 cells.
         print(w, 0, 0, std::string_view("a\x1b[2J\n\x7f\xc2\x9b\x9b\xc3", 11), kScreenPlain);
       },
       "a?[2J???\xef\xbf\xbd\xef\xbf\xbd  \n"},
      {"print into a child window wraps at the child's edge", 3, 6,
       [](Window w) { print(w.child(2, 1, 3, 2), 0, 0, "abcdefg", kScreenPlain); },
       "      \n  abc \n  def \n"},
      {"a child at negative offsets shows only its overlap", 2, 4,
       [](Window w) { print(w.child(-2, -1, 4, 3), 0, 0, "abcdefghijkl", kScreenPlain); },
       "gh  \nkl  \n"},
      {"a grandchild is clipped to every ancestor", 3, 6,
       [](Window w) {
         // The middle window shows screen columns 1 to 3 and rows 1 to 2. The inner one starts at
         // (2, 2) on the screen and wraps at its own width of 10, so only "ab" lands where both
         // are visible, and "k" already falls on a row below.
         Window mid = w.child(1, 1, 3, 2);
         print(mid.child(1, 1, 10, 10), 0, 0, "abcdefghijklmnopqrstuvwxyz", kScreenPlain);
       },
       "      \n      \n  ab  \n"},
      {"a child past the screen's edge is clipped to it", 2, 4,
       [](Window w) { print(w.child(2, 0, 6, 2), 0, 0, "abcdefgh", kScreenPlain); },
       "  ab\n  gh\n"},
      {"a window of no width prints nothing", 1, 3,
       [](Window w) { print(w.child(1, 0, 0, 1), 0, 0, "abc", kScreenPlain); }, "   \n"},
      {"negative size is empty", 1, 3, [](Window w) { w.child(0, 0, -1, -1).fill('#', {}); },
       "   \n"},
      {"put clips at the right edge and does not wrap", 2, 5,
       [](Window w) { put(w, 0, 2, "abcdef", kScreenPlain); }, "  abc\n     \n"},
      {"put draws UTF-8 by character and controls as ?", 1, 8,
       [](Window w) {
         // The length is given because the text holds a NUL byte, at which a plain literal would
         // end. The NUL, the tab and DEL each show as "?".
         put(w, 0, 0, std::string_view("\xc3\xa9\x1b[\x00\t\x7fz", 8), kScreenPlain);
       },
       "\xc3\xa9?[???z \n"},
      {"put at a negative column skips the cells before the window", 1, 4,
       [](Window w) { put(w.child(1, 0, 3, 1), 0, -1, "abcd", kScreenPlain); }, " bcd\n"},
      {"fill covers only the visible part", 3, 4,
       [](Window w) { w.child(-1, 1, 3, 5).fill('#', kScreenPlain); }, "    \n##  \n##  \n"},
  };
  for (const ScreenDrawCase& c : cases) {
    // Names the case in a failure message, since the cases share one assertion.
    SCOPED_TRACE(c.name);
    Screen screen(c.rows, c.cols);
    c.draw(screen.window());
    EXPECT_EQ(screen_text(screen), c.text);
  }
}

// Text from outside in any script: a character per cell, two for a wide one, never half of one.
TEST(ScreenDraw, TextIsDrawnByCharacter) {
  const std::string_view kDash = "\xe2\x80\x94";   // U+2014, one column
  const std::string_view kBoard = "\xe6\x9d\xbf";  // U+677F, two columns
  const std::string_view kOther = "\xe5\xad\x90";  // U+5B50, two columns
  // An invalid byte is replaced on its own: FF, E2 and 80 in the case below give three of these,
  // although E2 80 is the start of a sequence cut short.
  const std::string_view kFffd = "\xef\xbf\xbd";
  // Strings rather than views, so that + can join them with each other and with literals.
  const std::string board(kBoard);
  const std::string other(kOther);
  const ScreenDrawCase cases[] = {
      {"an em dash is one cell", 1, 5,
       [&](Window w) { put(w, 0, 0, "a" + std::string(kDash) + "b", kScreenPlain); },
       "a\xe2\x80\x94"
       "b  \n"},
      {"wide characters take two cells each", 1, 5,
       [&](Window w) { put(w, 0, 0, board + other, kScreenPlain); }, "\xe6\x9d\xbf\xe5\xad\x90 \n"},
      {"put stops before a wide character that would not fit", 1, 4,
       [&](Window w) { put(w, 0, 1, "ab" + board, kScreenPlain); }, " ab \n"},
      {"a child window's edge cuts between characters", 1, 5,
       [&](Window w) { put(w.child(0, 0, 3, 1), 0, 0, board + board, kScreenPlain); },
       "\xe6\x9d\xbf   \n"},
      {"every invalid byte is one U+FFFD", 1, 5,
       [&](Window w) { put(w, 0, 0, std::string_view("\xff\xe2\x80z", 4), kScreenPlain); },
       std::string(kFffd) + std::string(kFffd) + std::string(kFffd) + "z \n"},
      {"controls stay ?: C0, DEL and C1", 1, 4,
       [&](Window w) { put(w, 0, 0, "\x1b\x7f\xc2\x9b", kScreenPlain); }, "??? \n"},
      {"a combining mark takes no cell and stays with its character", 1, 3,
       [&](Window w) { put(w, 0, 0, "e\xcc\x81x", kScreenPlain); }, "e\xcc\x81x \n"},
      {"print wraps a wide character whole to the next row", 2, 3,
       [&](Window w) { print(w, 0, 0, "ab" + board + "c", kScreenPlain); },
       "ab \n\xe6\x9d\xbf"
       "c\n"},
      {"writing over the second half blanks the first", 1, 4,
       [&](Window w) {
         // The character covers columns 0 and 1. The "x" lands on the covered cell, so column 0
         // must turn blank or half a character would remain.
         put(w, 0, 0, board, kScreenPlain);
         put(w, 0, 1, "x", kScreenPlain);
       },
       " x  \n"},
      {"writing over the first half blanks the second", 1, 4,
       [&](Window w) {
         // The reverse case: the character covers columns 1 and 2, "y" replaces its first cell,
         // and the covered cell at 2 becomes a blank.
         put(w, 0, 1, board, kScreenPlain);
         put(w, 0, 1, "y", kScreenPlain);
       },
       " y  \n"},
      {"a fill across a wide character blanks its other half", 1, 4,
       [&](Window w) {
         // The two characters cover columns 0-1 and 2-3. Filling columns 1 and 2 cuts both, so the
         // cells at 0 and 3, outside the filled window, are blanked too.
         put(w, 0, 0, board + board, kScreenPlain);
         w.child(1, 0, 2, 1).fill('#', kScreenPlain);
       },
       " ## \n"},
      {"set of a wide character with one cell visible gives a blank", 1, 4,
       [&](Window w) {
         // The dots show which cells are touched. The character would need columns 2 and 3, but
         // the child ends after 2: that cell becomes a blank and the dot at 3 stays.
         w.fill('.', kScreenPlain);
         w.child(0, 0, 3, 1).set(0, 2, 0x677F, kScreenPlain);
       },
       ".. .\n"},
  };
  for (const ScreenDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.rows, c.cols);
    c.draw(screen.window());
    EXPECT_EQ(screen_text(screen), c.text);
  }
  Screen screen(1, 4);
  // The wide character takes columns 0 and 1 and "x" column 2, so the end is 3: columns are
  // counted, not characters.
  const TextEnd end = put(screen.window(), 0, 0, board + "x", kScreenRed);
  EXPECT_EQ(end.col, 3);
  EXPECT_EQ(cell_at(screen, 0, 0), (Cell{0x677F, kScreenRed}));
  // The covered cell carries the style of the character that covers it.
  EXPECT_EQ(cell_at(screen, 0, 1), (Cell{kCellCovered, kScreenRed}));
  EXPECT_EQ(char_width(0x2014), 1);
  EXPECT_EQ(char_width(0x677F), 2);
  EXPECT_EQ(char_width(0x0301), 0);
}

// Zero-width characters join the cell of the character before them: a combining accent, two on
// one letter, one on a wide character, one after a wrap; with no character before (or one left
// out) there is nothing to join, and a direction control joins nothing.
TEST(ScreenDraw, ZeroWidthCharactersJoinThePreviousCell) {
  const std::string acute = "\xcc\x81";       // U+0301
  const std::string dot_below = "\xcc\xa3";   // U+0323
  const std::string circumflex = "\xcc\x82";  // U+0302
  const std::string zwj = "\xe2\x80\x8d";     // U+200D
  const std::string rlo = "\xe2\x80\xae";     // U+202E
  const std::string board = "\xe6\x9d\xbf";   // U+677F, two columns
  struct MarkCase {
    const char* name;
    int cols;
    std::function<void(Window)> draw;
    std::string text;
    // Last and with a default, so only the case that wraps has to give it.
    int rows = 1;
  };
  const MarkCase cases[] = {
      {"put: e and an acute accent", 4, [&](Window w) { put(w, 0, 0, "e" + acute + "x", {}); },
       "e" + acute + "x  \n"},
      {"print: e and an acute accent", 4,
       [&](Window w) { print(w, 0, 0, "e" + acute + "x", kScreenPlain); }, "e" + acute + "x  \n"},
      {"two marks on one letter", 3,
       [&](Window w) { put(w, 0, 0, "e" + dot_below + circumflex, {}); },
       "e" + dot_below + circumflex + "  \n"},
      {"a mark on a wide character", 4, [&](Window w) { put(w, 0, 1, board + acute, {}); },
       " " + board + acute + " \n"},
      // A joiner between other characters than emoji joins nothing: it is left out, so the
      // terminal cannot join a character drawn after it into the cell.
      {"a zero-width joiner between letters", 3,
       [&](Window w) { put(w, 0, 0, "a" + zwj + "b", {}); }, "ab \n"},
      {"a mark after the last column of a row joins it", 2,
       [&](Window w) { print(w, 0, 0, "ab" + acute + "c", kScreenPlain); }, "ab" + acute + "\nc \n",
       2},
      {"a mark split into the next segment", 3,
       [&](Window w) {
         // The accent is the whole second segment, so it has to join a cell drawn for the segment
         // before.
         const Segment segs[] = {{"a", kScreenPlain}, {acute, kScreenRed}};
         print(w, 0, 0, segs);
       },
       "a" + acute + "  \n"},
      {"a mark with nothing before it is dropped", 3,
       [&](Window w) { put(w, 0, 1, acute + "a", {}); }, " a \n"},
      {"a direction control joins nothing", 3, [&](Window w) { put(w, 0, 0, "a" + rlo + "b", {}); },
       "ab \n"},
      {"writing over a cell takes its marks away", 3,
       [&](Window w) {
         // A write replaces the whole cell; if the marks stayed, the accent would move onto the
         // "f".
         put(w, 0, 0, "e" + acute, {});
         put(w, 0, 0, "f", {});
       },
       "f  \n"},
      {"marks past a cell's room are dropped", 2,
       [&](Window w) {
         std::string text = "e";
         // The bound is inclusive, so this adds kCellMarks + 1 accents, four, one more than a cell
         // holds. The expected text spells out three and must change with kCellMarks.
         for (size_t i = 0; i <= kCellMarks; ++i) text += acute;
         put(w, 0, 0, text, {});
       },
       "e" + acute + acute + acute + " \n"},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.rows, c.cols);
    c.draw(screen.window());
    EXPECT_EQ(screen_text(screen), c.text);
  }
  Screen screen(1, 3);
  put(screen.window(), 0, 0, "e" + acute, kScreenRed);
  // An ordinary mark is stored as its bare code point without kCellJoined, and the unused places
  // after it are 0.
  EXPECT_EQ(cell_at(screen, 0, 0), (Cell{'e', kScreenRed, {0x0301, 0, 0}}));
}

// Sequences that terminals draw as one wide character take one wide cell: a family joined by ZWJ,
// a flag (two regional indicators), an emoji with VS16. A lone regional indicator, a joiner that
// joins no two emoji and a skin tone after an emoji are drawn as they stand (as tmux 3.3 draws
// them).
TEST(ScreenDraw, ClustersTakeOneWideCellAsTerminalsDrawThem) {
  const std::string zwj = "\xe2\x80\x8d";
  const std::string man = "\xf0\x9f\x91\xa8", woman = "\xf0\x9f\x91\xa9";
  const std::string girl = "\xf0\x9f\x91\xa7", boy = "\xf0\x9f\x91\xa6";
  // The first emoji is the cell's own code point and each further one takes a mark, its joiner
  // kept as a bit. This family uses two marks and family4 all three, so a fifth member has no
  // room.
  const std::string family = man + zwj + woman + zwj + girl;
  const std::string family4 = family + zwj + boy;
  const std::string us = "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8";  // U+1F1FA U+1F1F8
  const std::string u = "\xf0\x9f\x87\xba";
  const std::string heart = "\xe2\x9d\xa4\xef\xb8\x8f";  // U+2764 U+FE0F
  // "#", U+FE0F and U+20E3: a narrow character that takes two columns with what it carries.
  const std::string keycap = "#\xef\xb8\x8f\xe2\x83\xa3";
  // U+1F44D and U+1F3FD are two wide characters here, four columns together.
  const std::string thumb_tone = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
  struct ClusterCase {
    const char* name;
    std::string text;
    std::string shown;  // screen_text of a row of 8
    int end;            // the column after the text
  };
  // The "x" after a sequence shows where the next character starts. A sequence in one wide cell
  // gives an end of 3, a flag with a lone indicator 2 + 1 + 1 = 4, and the thumb with its tone 2 +
  // 2 + 1 = 5. In the last case the flag would need columns 7 and 8 of a row that ends at 7.
  const ClusterCase cases[] = {
      {"a family joined by ZWJ", family + "x", family + "x     \n", 3},
      {"a family of four", family4 + "x", family4 + "x     \n", 3},
      {"a family too long for a cell keeps what fits", family4 + zwj + boy + "x",
       family4 + "x     \n", 3},
      {"a flag", us + "x", us + "x     \n", 3},
      {"a flag and a lone regional indicator", us + u + "x", us + u + "x    \n", 4},
      {"a lone regional indicator", u + "x", u + "x      \n", 2},
      {"a heart with VS16", heart + "x", heart + "x     \n", 3},
      {"a keycap", keycap + "x", keycap + "x     \n", 3},
      {"a joiner after a letter joins nothing", "a" + zwj + woman, "a" + woman + "     \n", 3},
      {"a joiner at the end is left out", woman + zwj + "x", woman + "x     \n", 3},
      {"a skin tone is drawn beside its emoji", thumb_tone + "x", thumb_tone + "x   \n", 5},
      {"a cluster that would not fit is left out", "abcdefg" + us, "abcdefg \n", 7},
  };
  for (const ClusterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(1, 8);
    const TextEnd end = put(screen.window(), 0, 0, c.text, kScreenRed);
    EXPECT_EQ(screen_text(screen), c.shown);
    EXPECT_EQ(end.col, c.end);
    // What fits in as many columns as put took: all of it, or what put drew.
    const std::string_view fits = c.end == 7 ? std::string_view("abcdefg") : c.text;
    // The result is a piece of the input, so it still includes bytes that put leaves out, such as
    // a joiner at the end of an emoji.
    EXPECT_EQ(fit_columns(c.text, c.end), fits);
  }

  Screen screen(2, 4);
  put(screen.window(), 0, 1, family, kScreenRed);
  const Cell first = cell_at(screen, 0, 1);
  // The joined woman, for example, is stored as 0x8001F469: her code point with the top bit set.
  EXPECT_EQ(first, (Cell{0x1F468, kScreenRed, {0x1F469 | kCellJoined, 0x1F467 | kCellJoined}}));
  EXPECT_EQ(cell_width(first), 2);
  EXPECT_TRUE(cell_is_cluster(first));
  EXPECT_EQ(cell_at(screen, 0, 2), (Cell{kCellCovered, kScreenRed, {}}));
  put(screen.window(), 1, 0, heart, kScreenRed);
  EXPECT_EQ(cell_width(cell_at(screen, 1, 0)), 2);
  EXPECT_EQ(char_width(0x2764), 1) << "the heart alone is narrow";
  // VS16 does not widen this emoji, which takes two columns already, so the cell is no cluster
  // even though it carries a mark.
  EXPECT_FALSE(cell_is_cluster(Cell{0x1F600, kScreenRed, {0xFE0F}}))
      << "an emoji wide on its own is drawn alike by all";

  // print wraps a flag whole; a VS16 arriving in the next segment would widen a cell already
  // drawn, and is left out.
  Screen wrap(2, 3);
  // After "ab" one column is left and the flag needs two, so column 2 stays blank and the flag
  // starts the next row.
  print(wrap.window(), 0, 0, "ab" + us, kScreenPlain);
  EXPECT_EQ(screen_text(wrap), "ab \n" + us + " \n");
  Screen split(1, 3);
  const Segment segs[] = {{"\xe2\x9d\xa4", kScreenPlain},
                          {"\xef\xb8\x8f"
                           "x",
                           kScreenRed}};
  // The heart was drawn one column wide, so "x" belongs in column 1; a late widening would run
  // into it.
  print(split.window(), 0, 0, segs);
  EXPECT_EQ(screen_text(split), "\xe2\x9d\xa4x \n");

  EXPECT_EQ(fit_columns("x" + family + "y", 3), "x" + family);
  // One column remains after "x". The family needs two and is left out whole, not cut down to its
  // first member.
  EXPECT_EQ(fit_columns("x" + family + "y", 2), "x");
}

TEST(ScreenDraw, CellsKeepTheirSegmentsStyles) {
  Screen screen(2, 4);
  // From column 1, "ab" and "c" fill the first row and "de" wraps, so the second segment's style
  // has to carry over the wrap. The end is (1, 2).
  const Segment segs[] = {{"ab", kScreenRed}, {"cde", kScreenBoldOnBlue}};
  const TextEnd end = print(screen.window(), 0, 1, segs);
  EXPECT_EQ(end.row, 1);
  EXPECT_EQ(end.col, 2);
  EXPECT_EQ(cell_at(screen, 0, 0), Cell{});
  EXPECT_EQ(cell_at(screen, 0, 1), (Cell{'a', kScreenRed}));
  EXPECT_EQ(cell_at(screen, 0, 2), (Cell{'b', kScreenRed}));
  EXPECT_EQ(cell_at(screen, 0, 3), (Cell{'c', kScreenBoldOnBlue}));
  EXPECT_EQ(cell_at(screen, 1, 0), (Cell{'d', kScreenBoldOnBlue}));
  EXPECT_EQ(cell_at(screen, 1, 1), (Cell{'e', kScreenBoldOnBlue}));
  EXPECT_EQ(cell_at(screen, 1, 2), Cell{});
  EXPECT_EQ(cell_at(screen, 5, -1), Cell{});  // outside reads as a blank

  // Only "x" fits in the last column. The end is 4, one past the edge, because put does not move
  // on to the next row.
  const TextEnd put_end = put(screen.window(), 1, 3, "xyz", kScreenRed);
  EXPECT_EQ(put_end.col, 4);
  EXPECT_EQ(cell_at(screen, 1, 3), (Cell{'x', kScreenRed}));
}

TEST(ScreenDraw, ResizeAndClearBlankEveryCell) {
  Screen screen(2, 3);
  screen.window().fill('x', kScreenBoldOnBlue);
  // Both sizes have six cells, so the storage need not grow or shrink, and old contents would show
  // if resize relied on new cells being blank.
  screen.resize(3, 2);
  EXPECT_EQ(screen_text(screen), "  \n  \n  \n");
  EXPECT_EQ(cell_at(screen, 2, 1), Cell{});
  screen.window().fill('x', kScreenRed);
  screen.resize(3, 2);  // the same size still blanks
  EXPECT_EQ(screen_text(screen), "  \n  \n  \n");
  screen.window().fill('x', kScreenRed);
  screen.clear();
  // Equality covers the size as well as the cells, so clear must keep 3 by 2.
  EXPECT_EQ(screen, Screen(3, 2));
  // With no rows there is not even a line end in the text.
  screen.resize(0, 5);
  EXPECT_EQ(screen_text(screen), "");
  print(screen.window(), 0, 0, "abc", kScreenPlain);  // nothing to draw into
  EXPECT_EQ(screen.cells().size(), 0u);
}

TEST(ScreenDraw, ColoursCompareByValueAndDefault) {
  // The shifts take the bytes from the top: 0x0a, 0x0b, 0x0c are 10, 11, 12.
  EXPECT_EQ(Colour::hex(0x0a0b0c), Colour::rgb(10, 11, 12));
  // The channels are all 0 in both; only is_default tells black from the terminal's own colour.
  EXPECT_NE(Colour::rgb(0, 0, 0), Colour::terminal_default());
  EXPECT_TRUE(Colour{}.is_default);
  // The two styles differ in bold alone, which is enough to make them unequal.
  EXPECT_NE(kScreenRed, (Style{kScreenRed.fg, kScreenRed.bg, true}));
}

}  // namespace
}  // namespace vmr::tui
