// The terminal application's screen as data: a grid of styled cells that panels draw into through
// windows, and that the renderer later compares with what the terminal shows. Nothing here writes
// to a terminal, so every panel can be tested as an exact screen.
//
// Text reaches the cells only through print and put, which show every control character as "?":
// on-chain names, model output and relay text pass through them, and only the renderer writes
// escape sequences. Text is drawn by character as terminals draw it: one cell each, two for a wide
// character (the second cell holds kCellCovered); a character of no width (a combining mark) joins
// the cell of the character before it, and so do the characters that terminals draw as one with
// it: the second regional indicator of a flag, and emoji joined by ZWJ (U+200D). A flag, an emoji
// followed by VS16 (U+FE0F) and a ZWJ sequence take two cells.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vmr::tui {

// A 24-bit colour, or the terminal's own default colour for the place it is used in.
struct Colour {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool is_default = true;

  static constexpr Colour rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, false}; }
  // 0xRRGGBB
  static constexpr Colour hex(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb), false};
  }
  static constexpr Colour terminal_default() { return {}; }

  bool operator==(const Colour&) const = default;
};

struct Style {
  Colour fg;
  Colour bg;
  bool bold = false;

  bool operator==(const Style&) const = default;
};

// `style` drawn in bold.
constexpr Style bold(Style style) {
  style.bold = true;
  return style;
}

// The code points one cell carries after its own; further ones are dropped. An emoji joined to
// the cell's emoji by ZWJ (U+200D) takes one of them, marked kCellJoined, so a family of four fits:
// a cell costs what it did before it held clusters, on the screen and in the renderer's copy.
inline constexpr size_t kCellMarks = 3;
// The bit of a mark that says a ZWJ comes before it.
inline constexpr uint32_t kCellJoined = 0x80000000u;
// The most code points a cell sends to the terminal: its own, and each mark with its joiner.
inline constexpr size_t kCellCodePoints = 1 + 2 * kCellMarks;

// One character cell: one code point (a blank by default), the code points drawn with it as one
// character (combining marks, variation selectors, the rest of a flag, the emoji a ZWJ joins to it
// (with kCellJoined); 0 where unused, the used ones first) and its style.
struct Cell {
  uint32_t ch = ' ';
  Style style;
  std::array<uint32_t, kCellMarks> marks{};

  bool operator==(const Cell&) const = default;
};

// The second cell of a wide character: no character of its own, the one before it covers it.
inline constexpr uint32_t kCellCovered = 0xFFFFFFFFu;

// The columns a terminal gives `cp`: 0 for a combining or other zero-width character, 2 for a
// wide one (CJK ideographs, fullwidth forms, most emoji), 1 for every other. The system's
// character tables decide where a UTF-8 locale is known, so that the screen agrees with the
// terminal; a small table of its own stands in without one.
int char_width(uint32_t cp);

// The columns a terminal gives the cell's character with what it carries: 2 for a wide character,
// a flag, an emoji with VS16 and a ZWJ sequence; else char_width of its code point.
int cell_width(const Cell& cell);
// Whether terminals may disagree on the cell's width or join it with a neighbour: a flag, a lone
// regional indicator, an emoji that VS16 widens and a ZWJ sequence. The renderer does not rely on
// the terminal's cursor after such a cell.
bool cell_is_cluster(const Cell& cell);
// The code points that go to the terminal for the cell, in order: its own and those of its marks
// that belong to it as drawn (a joiner only between two joined emoji, a second regional indicator
// only after a first, zero-width characters); the count.
size_t cell_code_points(const Cell& cell, std::span<uint32_t, kCellCodePoints> out);

class Window;

class Screen {
 public:
  Screen() = default;
  Screen(int rows, int cols) { resize(rows, cols); }

  // Every cell blank in the default style afterwards, whatever the size was.
  void resize(int rows, int cols);
  // Every cell blank in the default style.
  void clear();

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The whole screen as a window.
  Window window();

  // Unchecked: 0 <= row < rows(), 0 <= col < cols().
  Cell& at(int row, int col) { return cells_[static_cast<size_t>(row * cols_ + col)]; }
  const Cell& at(int row, int col) const { return cells_[static_cast<size_t>(row * cols_ + col)]; }
  std::span<const Cell> cells() const { return cells_; }

  bool operator==(const Screen&) const = default;

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<Cell> cells_;
};

// A rectangle of a screen that drawing is confined to: its own coordinates start at (0, 0) in
// its top-left corner, and a cell outside the rectangle, or outside any window it was cut from,
// is not written. A window may lie partly or wholly off its parent (negative offsets included);
// only the overlap is drawn. Windows are small values; copy them freely while the screen lives.
class Window {
 public:
  Window() = default;

  // A window at (x, y) of this one, `width` columns by `height` rows (a negative size is empty),
  // clipped to this window.
  Window child(int x, int y, int width, int height) const;

  int width() const { return width_; }
  int height() const { return height_; }
  // Position of the top-left corner on the screen (may be negative).
  int x() const { return x_; }
  int y() const { return y_; }
  Screen* screen() const { return screen_; }

  // Writes one cell at (row, col) of the window, unless that lies outside the visible part. A wide
  // `ch` takes the cell after it too, when both are visible (a blank goes where only one is); a
  // wide character that is written over in part leaves a blank in its other cell.
  void set(int row, int col, uint32_t ch, const Style& style) const;
  // The same for a whole cell, as wide as cell_width says.
  void set(int row, int col, const Cell& cell) const;
  // Writes `ch` in `style` into every visible cell of the window.
  void fill(uint32_t ch, const Style& style) const;
  // Adds the zero-width `mark` to the character at (row, col) (the first cell of a wide one),
  // when that cell is visible and has room; a bidirectional control is never added, so text from
  // outside cannot reorder what the terminal shows, nor a joiner or a mark that would change the
  // cell's width (the cell is drawn already).
  void add_mark(int row, int col, uint32_t mark) const;

 private:
  friend class Screen;

  bool visible(int row, int col) const;
  // One cell, keeping the wide characters around it whole or blanking them.
  void put_cell(int row, int col, const Cell& cell) const;

  Screen* screen_ = nullptr;
  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  // The visible part in screen coordinates: columns [clip_x0, clip_x1), rows [clip_y0, clip_y1).
  int clip_x0_ = 0;
  int clip_y0_ = 0;
  int clip_x1_ = 0;
  int clip_y1_ = 0;
};

// A piece of text in one style, for print.
struct Segment {
  std::string_view text;
  Style style;
};

// Where print or put stopped: the cell after the last one it placed (clipped cells count).
struct TextEnd {
  int row = 0;
  int col = 0;
};

// Writes the segments' UTF-8 text from (row, col) of `win` by character (see cell_width),
// wrapping between characters to column 0 of the next row at the window's right edge and
// stopping below its last row; a zero-width character joins the character written before it (and
// is left out when none was), a joiner that joins no two emoji is left out. Control characters
// (C0, DEL, C1) become one "?" each, every byte that is not part of well-formed UTF-8 one U+FFFD.
TextEnd print(const Window& win, int row, int col, std::span<const Segment> segments);
TextEnd print(const Window& win, int row, int col, std::string_view text, const Style& style);

// Writes UTF-8 `text` on one row from `col` as print does, stopping between characters at the
// window's right edge (a wide character that would not fit whole is left out).
TextEnd put(const Window& win, int row, int col, std::string_view text, const Style& style);

// The longest start of `text` that put draws in at most `columns` cells, ending between
// characters (empty for 0 columns or fewer).
std::string_view fit_columns(std::string_view text, int columns);

// For tests: every row as UTF-8 text of exactly cols() columns (a covered cell adds nothing, a
// cell's code points as cell_code_points gives them), each row ended by "\n".
std::string screen_text(const Screen& screen);
// For tests: the cell at (row, col); a cell outside the screen reads as a default blank.
Cell cell_at(const Screen& screen, int row, int col);

// Writes the UTF-8 bytes of `cp` (at most U+10FFFF) to `out` and returns how many (1 to 4).
size_t encode_utf8(uint32_t cp, char out[4]);
// The UTF-8 bytes of `cp` appended to `out`.
void append_utf8(std::string& out, uint32_t cp);

}  // namespace vmr::tui
