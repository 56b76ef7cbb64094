#include "tui/term/screen.hpp"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <array>

#include "core/sanitize.hpp"

namespace vmr::tui {
namespace {

constexpr uint32_t kReplacement = static_cast<unsigned char>(kControlReplacement);
constexpr uint32_t kInvalidByte = 0xFFFD;
constexpr uint32_t kZeroWidthJoiner = 0x200D;
constexpr uint32_t kEmojiSelector = 0xFE0F;  // VS16: draw the character before as an emoji

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The code point of the well-formed sequence of `len` bytes at the start of `text`.
uint32_t decode_sequence(std::string_view text, size_t len) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  uint32_t cp = byte(0) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// The character at the start of `text` as it is drawn, and the bytes it takes.
struct DrawnChar {
  uint32_t cp;
  size_t len;
};

DrawnChar next_char(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {is_control_byte(lead) ? kReplacement : lead, 1};
  const size_t n = utf8_sequence_length(text);
  if (n == 0) return {kInvalidByte, 1};
  const uint32_t cp = decode_sequence(text, n);
  return {cp <= 0x9F ? kReplacement : cp, n};  // C1 controls
}

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// Where no UTF-8 locale is known: the wide blocks and the common zero-width characters.
constexpr std::array<CodeRange, 12> kZeroWidth = {{{0x0300, 0x036F},
                                                   {0x0483, 0x0489},
                                                   {0x0591, 0x05BD},
                                                   {0x0610, 0x061A},
                                                   {0x064B, 0x065F},
                                                   {0x1AB0, 0x1AFF},
                                                   {0x1DC0, 0x1DFF},
                                                   {0x200B, 0x200F},
                                                   {0x202A, 0x202E},
                                                   {0x20D0, 0x20FF},
                                                   {0xFE00, 0xFE0F},
                                                   {0xFE20, 0xFE2F}}};
constexpr std::array<CodeRange, 17> kWide = {{{0x1100, 0x115F},
                                              {0x231A, 0x231B},
                                              {0x2329, 0x232A},
                                              {0x2E80, 0x303E},
                                              {0x3041, 0x33FF},
                                              {0x3400, 0x4DBF},
                                              {0x4E00, 0x9FFF},
                                              {0xA000, 0xA4CF},
                                              {0xA960, 0xA97F},
                                              {0xAC00, 0xD7A3},
                                              {0xF900, 0xFAFF},
                                              {0xFE30, 0xFE4F},
                                              {0xFF00, 0xFF60},
                                              {0xFFE0, 0xFFE6},
                                              {0x1F300, 0x1F64F},
                                              {0x1F900, 0x1F9FF},
                                              {0x20000, 0x3FFFD}}};

// The characters that VS16 turns into an emoji and that a joiner joins: the emoji blocks and the
// symbols that have an emoji form (the regional indicators are not among them).
constexpr std::array<CodeRange, 32> kPictographic = {
    {{0x00A9, 0x00A9},   {0x00AE, 0x00AE},  {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
     {0x2139, 0x2139},   {0x2194, 0x2199},  {0x21A9, 0x21AA}, {0x231A, 0x231B}, {0x2328, 0x2328},
     {0x2388, 0x2388},   {0x23CF, 0x23CF},  {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2},
     {0x25AA, 0x25AB},   {0x25B6, 0x25B6},  {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x27BF},
     {0x2934, 0x2935},   {0x2B05, 0x2B07},  {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
     {0x3030, 0x3030},   {0x303D, 0x303D},  {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1F1E5},
     {0x1F200, 0x1FAFF}, {0x1FC00, 0x1FFFD}}};

template <size_t N>
bool in_ranges(const std::array<CodeRange, N>& ranges, uint32_t cp) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [cp](const CodeRange& r) { return cp >= r.first && cp <= r.last; });
}

bool is_pictographic(uint32_t cp) { return cp >= 0xA9 && in_ranges(kPictographic, cp); }

// Two of them make a flag.
bool is_regional_indicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// The keys of a keycap emoji, which VS16 draws as emoji too.
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// Direction controls have no width but reorder the rest of the line in a terminal that honours
// them: they join no cell.
bool is_bidi_control(uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// A blank in place of half of a wide character.
void blank(Cell& cell) {
  cell.ch = ' ';
  cell.marks = {};
}

int table_width(uint32_t cp) {
  if (in_ranges(kZeroWidth, cp)) return 0;
  return in_ranges(kWide, cp) ? 2 : 1;
}

// A UTF-8 character-type locale for the width lookups, whatever the process's own locale is.
locale_t utf8_ctype() {
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

// A character as print and put draw it: the cell it fills and the bytes of text it takes.
struct DrawnCluster {
  Cell cell;   // no style yet
  size_t len;  // bytes taken, the characters left out included
  int width;   // cell_width of `cell`
};

// The character at the start of `text` (which must not start with a zero-width character) with
// what joins it: zero-width characters, the second regional indicator of a flag, and emoji joined
// to an emoji by ZWJ. A joiner between anything else is left out: no cell ends in one, for a
// terminal would join the character of the next cell to it.
DrawnCluster next_cluster(std::string_view text) {
  const DrawnChar first = next_char(text);
  DrawnCluster out{Cell{first.cp, Style{}, {}}, first.len, 0};
  const bool emoji = is_pictographic(first.cp);
  size_t marks = 0;
  while (out.len < text.size()) {
    const DrawnChar next = next_char(text.substr(out.len));
    if (next.cp == kZeroWidthJoiner) {
      out.len += next.len;
      if (!emoji || out.len >= text.size()) continue;
      const DrawnChar joined = next_char(text.substr(out.len));
      if (!is_pictographic(joined.cp)) continue;
      out.len += joined.len;
      if (marks < kCellMarks) {  // else the cell is full: the rest of the sequence is dropped
        out.cell.marks[marks++] = joined.cp | kCellJoined;
      }
      continue;
    }
    if (marks == 0 && is_regional_indicator(first.cp) && is_regional_indicator(next.cp)) {
      out.cell.marks[marks++] = next.cp;
      out.len += next.len;
      continue;
    }
    if (char_width(next.cp) != 0) break;
    out.len += next.len;
    if (!is_bidi_control(next.cp) && marks < kCellMarks) out.cell.marks[marks++] = next.cp;
  }
  out.width = cell_width(out.cell);
  return out;
}

}  // namespace

int char_width(uint32_t cp) {
  if (cp < 0x300) return 1;
  if (cp > 0x10FFFF) return 1;
  const locale_t loc = utf8_ctype();
  if (loc == static_cast<locale_t>(nullptr)) return table_width(cp);
  const locale_t before = ::uselocale(loc);
  const int width = ::wcwidth(static_cast<wchar_t>(cp));
  ::uselocale(before);
  if (width < 0) return 1;  // unassigned or not printable: one cell, as the terminal shows it
  return std::min(width, 2);
}

size_t cell_code_points(const Cell& cell, std::span<uint32_t, kCellCodePoints> out) {
  size_t n = 0;
  out[n++] = cell.ch;
  const bool emoji = is_pictographic(cell.ch);
  for (size_t i = 0; i < kCellMarks && cell.marks[i] != 0; ++i) {
    const uint32_t mark = cell.marks[i] & ~kCellJoined;
    if ((cell.marks[i] & kCellJoined) != 0) {
      // An emoji joined to the cell's emoji: the joiner, then it.
      if (emoji && is_pictographic(mark)) {
        out[n++] = kZeroWidthJoiner;
        out[n++] = mark;
      }
      continue;
    }
    const bool keep =
        i == 0 && is_regional_indicator(mark)
            ? is_regional_indicator(cell.ch)
            : char_width(mark) == 0 && !is_bidi_control(mark) && mark != kZeroWidthJoiner;
    if (keep) out[n++] = mark;
  }
  return n;
}

int cell_width(const Cell& cell) {
  const int own = char_width(cell.ch);
  if (own == 2 || cell.marks[0] == 0) return own;
  std::array<uint32_t, kCellCodePoints> points{};
  const size_t n = cell_code_points(cell, points);
  const bool emoji = is_pictographic(cell.ch) || is_keycap_base(cell.ch);
  for (size_t i = 1; i < n; ++i) {
    if (is_regional_indicator(points[i]) || points[i] == kZeroWidthJoiner) return 2;
    if (points[i] == kEmojiSelector && emoji) return 2;
  }
  return own;
}

bool cell_is_cluster(const Cell& cell) {
  if (is_regional_indicator(cell.ch)) return true;
  if (cell.marks[0] == 0) return false;
  if (cell_width(cell) != char_width(cell.ch)) return true;
  return std::any_of(cell.marks.begin(), cell.marks.end(),
                     [](uint32_t mark) { return (mark & kCellJoined) != 0; });
}

void Screen::resize(int rows, int cols) {
  rows_ = std::max(rows, 0);
  cols_ = std::max(cols, 0);
  cells_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(cols_), Cell{});
}

void Screen::clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

Window Screen::window() {
  Window w;
  w.screen_ = this;
  w.width_ = cols_;
  w.height_ = rows_;
  w.clip_x1_ = cols_;
  w.clip_y1_ = rows_;
  return w;
}

Window Window::child(int x, int y, int width, int height) const {
  Window w;
  w.screen_ = screen_;
  w.x_ = x_ + x;
  w.y_ = y_ + y;
  w.width_ = std::max(width, 0);
  w.height_ = std::max(height, 0);
  w.clip_x0_ = std::max(clip_x0_, w.x_);
  w.clip_y0_ = std::max(clip_y0_, w.y_);
  w.clip_x1_ = std::max(w.clip_x0_, std::min(clip_x1_, w.x_ + w.width_));
  w.clip_y1_ = std::max(w.clip_y0_, std::min(clip_y1_, w.y_ + w.height_));
  return w;
}

bool Window::visible(int row, int col) const {
  const int sx = x_ + col;
  const int sy = y_ + row;
  return sx >= clip_x0_ && sx < clip_x1_ && sy >= clip_y0_ && sy < clip_y1_;
}

void Window::put_cell(int row, int col, const Cell& cell) const {
  const int sx = x_ + col;
  const int sy = y_ + row;
  Cell& at = screen_->at(sy, sx);
  // Half of a wide character is no character: the other half becomes a blank.
  if (at.ch == kCellCovered && sx > 0) blank(screen_->at(sy, sx - 1));
  if (sx + 1 < screen_->cols()) {
    Cell& next = screen_->at(sy, sx + 1);
    if (next.ch == kCellCovered) blank(next);
  }
  at = cell;
}

void Window::add_mark(int row, int col, uint32_t mark) const {
  if (!visible(row, col) || is_bidi_control(mark) || mark == kZeroWidthJoiner) return;
  const int sx = x_ + col;
  const int sy = y_ + row;
  Cell* cell = &screen_->at(sy, sx);
  if (cell->ch == kCellCovered && sx > 0) cell = &screen_->at(sy, sx - 1);
  const int width = cell_width(*cell);
  for (uint32_t& slot : cell->marks) {
    if (slot == 0) {
      slot = mark;
      if (cell_width(*cell) != width) slot = 0;
      return;
    }
  }
}

void Window::set(int row, int col, uint32_t ch, const Style& style) const {
  set(row, col, Cell{ch, style, {}});
}

void Window::set(int row, int col, const Cell& cell) const {
  const bool here = visible(row, col);
  if (cell.ch == kCellCovered || cell_width(cell) != 2) {
    if (here) put_cell(row, col, cell);
    return;
  }
  const bool next = visible(row, col + 1);
  if (here && next) {
    put_cell(row, col, cell);
    put_cell(row, col + 1, Cell{kCellCovered, cell.style, {}});
  } else if (here) {
    put_cell(row, col, Cell{' ', cell.style, {}});
  } else if (next) {
    put_cell(row, col + 1, Cell{' ', cell.style, {}});
  }
}

void Window::fill(uint32_t ch, const Style& style) const {
  if (clip_x0_ >= clip_x1_) return;
  for (int sy = clip_y0_; sy < clip_y1_; ++sy) {
    // Wide characters across the edges lose their other half.
    if (screen_->at(sy, clip_x0_).ch == kCellCovered && clip_x0_ > 0) {
      blank(screen_->at(sy, clip_x0_ - 1));
    }
    if (clip_x1_ < screen_->cols() && screen_->at(sy, clip_x1_).ch == kCellCovered) {
      blank(screen_->at(sy, clip_x1_));
    }
    for (int sx = clip_x0_; sx < clip_x1_; ++sx) screen_->at(sy, sx) = Cell{ch, style};
  }
}

TextEnd print(const Window& win, int row, int col, std::span<const Segment> segments) {
  const int width = win.width();
  if (width <= 0) return {row, col};
  // Where the character before went, for a mark after it (row -1: none).
  TextEnd last{-1, 0};
  for (const Segment& seg : segments) {
    std::string_view text = seg.text;
    while (!text.empty()) {
      const DrawnChar ch = next_char(text);
      if (char_width(ch.cp) == 0) {  // it joins the character an earlier segment ended with
        text.remove_prefix(ch.len);
        if (last.row >= 0) win.add_mark(last.row, last.col, ch.cp);
        continue;
      }
      DrawnCluster drawn = next_cluster(text);
      const int w = drawn.width;
      if (col >= width) {
        ++row;
        col = 0;
      }
      if (row >= win.height()) return {row, col};
      if (w == 2 && col + 2 > width && width >= 2 && col > 0) {
        col = width;  // not whole on this row: the character starts the next one
        continue;
      }
      text.remove_prefix(drawn.len);
      if (w > width) {  // no row holds it whole
        last.row = -1;
        continue;
      }
      drawn.cell.style = seg.style;
      win.set(row, col, drawn.cell);
      last = TextEnd{row, col};
      col += w;
    }
  }
  return {row, col};
}

TextEnd print(const Window& win, int row, int col, std::string_view text, const Style& style) {
  const Segment seg{text, style};
  return print(win, row, col, std::span(&seg, 1));
}

TextEnd put(const Window& win, int row, int col, std::string_view text, const Style& style) {
  while (!text.empty()) {
    const DrawnChar ch = next_char(text);
    if (char_width(ch.cp) == 0) {  // nothing before it to join
      text.remove_prefix(ch.len);
      continue;
    }
    DrawnCluster drawn = next_cluster(text);
    if (col + drawn.width > win.width()) break;
    text.remove_prefix(drawn.len);
    drawn.cell.style = style;
    win.set(row, col, drawn.cell);
    col += drawn.width;
  }
  return {row, col};
}

std::string_view fit_columns(std::string_view text, int columns) {
  size_t end = 0;
  int used = 0;
  while (end < text.size()) {
    const std::string_view rest = text.substr(end);
    const DrawnChar ch = next_char(rest);
    if (char_width(ch.cp) == 0) {
      end += ch.len;
      continue;
    }
    const DrawnCluster drawn = next_cluster(rest);
    used += drawn.width;
    if (used > columns) break;
    end += drawn.len;
  }
  return text.substr(0, end);
}

std::string screen_text(const Screen& screen) {
  std::string out;
  out.reserve(static_cast<size_t>(screen.rows()) * static_cast<size_t>(screen.cols() + 1));
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) {
      const Cell& cell = screen.at(r, c);
      if (cell.ch == kCellCovered) continue;
      std::array<uint32_t, kCellCodePoints> points{};
      const size_t n = cell_code_points(cell, points);
      for (size_t i = 0; i < n; ++i) append_utf8(out, points[i]);
    }
    out.push_back('\n');
  }
  return out;
}

Cell cell_at(const Screen& screen, int row, int col) {
  if (row < 0 || col < 0 || row >= screen.rows() || col >= screen.cols()) return Cell{};
  return screen.at(row, col);
}

size_t encode_utf8(uint32_t cp, char out[4]) {
  const auto byte = [](uint32_t v) { return static_cast<char>(v); };
  if (cp < 0x80) {
    out[0] = byte(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = byte(0xC0 | (cp >> 6));
    out[1] = byte(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = byte(0xE0 | (cp >> 12));
    out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[2] = byte(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (cp >> 18));
  out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
  out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
  out[3] = byte(0x80 | (cp & 0x3F));
  return 4;
}

void append_utf8(std::string& out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, encode_utf8(cp, bytes));
}

}  // namespace vmr::tui
