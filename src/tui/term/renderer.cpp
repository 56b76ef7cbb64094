#include "tui/term/renderer.hpp"

#include <errno.h>

#include <array>
#include <charconv>
#include <cstring>

namespace vmr::tui {

Result<void> TermWriter::write(std::string_view bytes) {
  if (used_ + bytes.size() > kCapacity) {
    if (auto r = flush(); !r) return r;
    if (bytes.size() > kCapacity) return write_out(bytes);
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> TermWriter::flush() {
  if (used_ == 0) return {};
  const std::string_view held(buffer_.data(), used_);
  used_ = 0;  // a failed write drops the frame's rest: the renderer redraws whole after it
  return write_out(held);
}

Result<void> TermWriter::write_out(std::string_view bytes) {
  if (sink_ != nullptr) return sink_->write(bytes);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {

// One frame's escape sequences and text, gathered a few bytes at a time; after a failed write the
// rest of the frame is dropped.
class FrameOutput {
 public:
  explicit FrameOutput(TermWriter& out) : out_(out) {}

  void add(std::string_view bytes) {
    if (failed_) return;
    if (auto r = out_.write(bytes); !r) {
      failed_ = true;
      error_ = r.error();
    }
  }
  Result<void> status() const {
    if (failed_) return fail(error_);
    return {};
  }

 private:
  TermWriter& out_;
  // A flag and a plain error: a Result member reads as uninitialised to g++ 12 at -O3.
  bool failed_ = false;
  Error error_{};
};

char* put_number(char* at, unsigned value) { return std::to_chars(at, at + 8, value).ptr; }

char* put_colour(char* at, const Colour& c, char base) {
  if (c.is_default) {
    *at++ = base;
    *at++ = '9';
    return at;
  }
  *at++ = base;
  std::memcpy(at, "8;2;", 4);
  at += 4;
  at = put_number(at, c.r);
  *at++ = ';';
  at = put_number(at, c.g);
  *at++ = ';';
  return put_number(at, c.b);
}

// The SGR sequence that turns `from` into `to`; from nothing known, a reset first.
void add_style(FrameOutput& out, const Style* from, const Style& to) {
  char seq[64];
  char* at = seq;
  *at++ = '\x1b';
  *at++ = '[';
  const auto sep = [&] {
    if (at[-1] != '[') *at++ = ';';
  };
  if (from == nullptr) *at++ = '0';
  const bool bold_changes = from == nullptr ? to.bold : from->bold != to.bold;
  if (bold_changes) {
    sep();
    if (to.bold) {
      *at++ = '1';
    } else {
      *at++ = '2';
      *at++ = '2';
    }
  }
  if (from == nullptr ? !to.fg.is_default : from->fg != to.fg) {
    sep();
    at = put_colour(at, to.fg, '3');
  }
  if (from == nullptr ? !to.bg.is_default : from->bg != to.bg) {
    sep();
    at = put_colour(at, to.bg, '4');
  }
  *at++ = 'm';
  out.add(std::string_view(seq, static_cast<size_t>(at - seq)));
}

void add_move(FrameOutput& out, int row, int col) {
  char seq[24];
  char* at = seq;
  *at++ = '\x1b';
  *at++ = '[';
  at = put_number(at, static_cast<unsigned>(row + 1));
  *at++ = ';';
  at = put_number(at, static_cast<unsigned>(col + 1));
  *at++ = 'H';
  out.add(std::string_view(seq, static_cast<size_t>(at - seq)));
}

bool is_showable(uint32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F) &&
         !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}

// Writes the cell's character with the code points drawn with it; the columns it takes.
int add_char(FrameOutput& out, const Cell& cell) {
  const int own = is_showable(cell.ch) ? char_width(cell.ch) : 0;
  if (own == 0) {
    out.add("?");  // a character of no width would not move the cursor
    return 1;
  }
  char bytes[4];
  if (cell.marks[0] == 0) {
    out.add(std::string_view(bytes, encode_utf8(cell.ch, bytes)));
    return own;
  }
  std::array<uint32_t, kCellCodePoints> points{};
  const size_t n = cell_code_points(cell, points);
  for (size_t i = 0; i < n; ++i) {
    if (is_showable(points[i])) out.add(std::string_view(bytes, encode_utf8(points[i], bytes)));
  }
  return cell_width(cell);
}

}  // namespace

Result<void> Renderer::render(const Screen& next, TermWriter& out) {
  const bool whole = whole_ || next.rows() != shown_.rows() || next.cols() != shown_.cols();
  if (whole) {
    shown_.resize(next.rows(), next.cols());
    pen_known_ = false;
  }
  FrameOutput frame(out);
  int cursor_row = -1;  // where the cursor is is not known at the start of a frame
  int cursor_col = -1;
  for (int r = 0; r < next.rows(); ++r) {
    // Set once a cluster went out on this row: whatever the terminal made of its width, the cells
    // after it are written again, each where the model has it.
    bool rewrite = false;
    for (int c = 0; c < next.cols(); ++c) {
      const Cell& cell = next.at(r, c);
      Cell& seen = shown_.at(r, c);
      if (!whole && !rewrite && cell == seen) continue;
      if (cell.ch == kCellCovered) {
        seen = cell;  // the wide character before it, written with it, covers it
        continue;
      }
      const bool cluster = cell_is_cluster(cell);
      // A character that only its marks widen: a terminal that draws it one column wide shows a
      // blank beside it, written first.
      const bool widened =
          cluster && c + 1 < next.cols() && cell_width(cell) == 2 && char_width(cell.ch) < 2;
      if (widened) {
        add_move(frame, r, c + 1);
      } else if (r != cursor_row || c != cursor_col) {
        add_move(frame, r, c);
      }
      if (!pen_known_ || cell.style != pen_) {
        add_style(frame, pen_known_ ? &pen_ : nullptr, cell.style);
        pen_ = cell.style;
        pen_known_ = true;
      }
      if (widened) {
        frame.add(" ");
        add_move(frame, r, c);
      }
      const int width = add_char(frame, cell);
      seen = cell;
      cursor_row = r;
      cursor_col = c + width;  // past the last column the cursor waits at the edge: the next moves
      if (cluster) {
        cursor_row = -1;  // where the terminal left the cursor is its own guess: the next moves
        rewrite = true;
      }
    }
  }
  Result<void> done = frame.status();
  if (done) done = out.flush();
  whole_ = !done.has_value();
  return done;
}

}  // namespace vmr::tui
