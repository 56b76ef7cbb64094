#include "tui/term/screen.hpp"

#include <algorithm>

#include "core/sanitize.hpp"

namespace vmr::tui {
namespace {

constexpr uint32_t kReplacement = static_cast<unsigned char>(kControlReplacement);

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The code point of the well-formed sequence of `len` bytes at the start of `text`.
uint32_t decode_sequence(std::string_view text, size_t len) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  uint32_t cp = byte(0) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

}  // namespace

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

void Window::set(int row, int col, uint32_t ch, const Style& style) const {
  const int sx = x_ + col;
  const int sy = y_ + row;
  if (sx < clip_x0_ || sx >= clip_x1_ || sy < clip_y0_ || sy >= clip_y1_) return;
  Cell& cell = screen_->at(sy, sx);
  cell.ch = ch;
  cell.style = style;
}

void Window::fill(uint32_t ch, const Style& style) const {
  for (int sy = clip_y0_; sy < clip_y1_; ++sy) {
    for (int sx = clip_x0_; sx < clip_x1_; ++sx) screen_->at(sy, sx) = Cell{ch, style};
  }
}

TextEnd print(const Window& win, int row, int col, std::span<const Segment> segments) {
  const int width = win.width();
  if (width <= 0) return {row, col};
  for (const Segment& seg : segments) {
    std::string_view text = seg.text;
    while (!text.empty()) {
      if (col >= width) {
        ++row;
        col = 0;
      }
      if (row >= win.height()) return {row, col};
      const auto lead = static_cast<unsigned char>(text[0]);
      uint32_t cp = kReplacement;
      size_t len = 1;
      if (lead < 0x80) {
        if (!is_control_byte(lead)) cp = lead;
      } else if (const size_t n = utf8_sequence_length(text); n > 0) {
        len = n;
        cp = decode_sequence(text, n);
        if (cp >= 0x80 && cp <= 0x9F) cp = kReplacement;  // C1 controls
      }
      text.remove_prefix(len);
      win.set(row, col, cp, seg.style);
      ++col;
    }
  }
  return {row, col};
}

TextEnd print(const Window& win, int row, int col, std::string_view text, const Style& style) {
  const Segment seg{text, style};
  return print(win, row, col, std::span(&seg, 1));
}

TextEnd put(const Window& win, int row, int col, std::string_view bytes, const Style& style) {
  for (const char c : bytes) {
    if (col >= win.width()) break;
    const auto b = static_cast<unsigned char>(c);
    win.set(row, col, b >= 0x80 || is_control_byte(b) ? kReplacement : b, style);
    ++col;
  }
  return {row, col};
}

std::string screen_text(const Screen& screen) {
  std::string out;
  out.reserve(static_cast<size_t>(screen.rows()) * static_cast<size_t>(screen.cols() + 1));
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c) append_utf8(out, screen.at(r, c).ch);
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
