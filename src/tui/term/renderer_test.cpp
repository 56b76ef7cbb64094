#include "tui/term/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/sanitize.hpp"

namespace vmr::tui {
namespace {

// Collects what reaches the terminal, one entry per write; can be told to fail.
class RenderSink final : public Writer {
 public:
  Result<void> write(std::string_view bytes) override {
    if (fail_) return fail(Error::BrokenPipe);
    writes.emplace_back(bytes);
    return {};
  }
  std::string all() const {
    std::string out;
    for (const std::string& w : writes) out += w;
    return out;
  }
  std::vector<std::string> writes;
  bool fail_ = false;
};

// How a terminal draws the sequences that make one character of several code points.
enum class ClusterTerminal : uint8_t {
  // A joiner joins the emoji after it and VS16 widens an emoji, as most terminals now do.
  Joining,
  // tmux 3.3: a joiner joins only a wide character after it, VS16 widens nothing.
  Tmux33,
};

// A small terminal: replays cursor moves, SGR colour sequences and UTF-8 text onto a screen of
// its own. Anything else the renderer might write fails the test. Code points of no width join the
// cell before the cursor; two regional indicators written one after the other make one wide flag.
class RenderReplay {
 public:
  RenderReplay(int rows, int cols, ClusterTerminal kind = ClusterTerminal::Joining)
      : screen_(rows, cols), kind_(kind) {}

  void feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        while (j < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
          ++j;
        ASSERT_LT(j, bytes.size());
        run(bytes[j], params(bytes.substr(i + 2, j - i - 2)));
        i = j + 1;
        continue;
      }
      ASSERT_GE(c, 0x20) << "control byte " << int(c);
      ASSERT_NE(c, 0x7f);
      size_t len = 1;
      uint32_t cp = c;
      if (c >= 0x80) {
        len = utf8_sequence_length(bytes.substr(i));
        ASSERT_GT(len, 0u);
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
      }
      write_cell(cp);
      i += len;
    }
  }
  const Screen& screen() const { return screen_; }

 private:
  static bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
  // A joiner waits in the cell as a bare kCellJoined until the emoji it joins comes.
  static bool ends_in_joiner(const Cell& cell) {
    const auto end = std::find(cell.marks.begin(), cell.marks.end(), 0u);
    return end != cell.marks.begin() && *(end - 1) == kCellJoined;
  }
  static bool is_emoji(uint32_t cp) {
    return (cp >= 0x1F000 && !is_regional(cp)) || (cp >= 0x2600 && cp <= 0x27BF);
  }

  // The column of the character before the cursor (the first column of a wide one).
  int before_cursor() const {
    int c = col_ - 1;
    if (c > 0 && screen_.at(row_, c).ch == kCellCovered) --c;
    return c;
  }
  // Adds `cp` to the cell at column `c`, as the screen keeps it: a joiner and the emoji after it
  // in one mark.
  void join(int c, uint32_t cp) {
    auto& marks = screen_.at(row_, c).marks;
    const auto free = std::find(marks.begin(), marks.end(), 0u);
    if (free != marks.begin() && *(free - 1) == kCellJoined && char_width(cp) != 0) {
      *(free - 1) |= cp;
      return;
    }
    ASSERT_NE(free, marks.end()) << "more code points than a cell holds";
    *free = cp == 0x200D ? kCellJoined : cp;
  }
  // The one-column character at column `c`, the cursor after it, is drawn two columns wide.
  void widen(int c) {
    ASSERT_EQ(col_, c + 1);
    ASSERT_LT(col_, screen_.cols()) << "widened at the edge";
    put_cells(0x20, 1);  // the column it takes over, as a write there would leave it
    screen_.at(row_, c + 1).ch = kCellCovered;
  }
  void put_cells(uint32_t cp, int width) {
    ASSERT_TRUE(row_ >= 0 && row_ < screen_.rows() && col_ >= 0 && col_ < screen_.cols())
        << "text outside the screen at " << row_ << "," << col_;
    ASSERT_LE(col_ + width, screen_.cols()) << "a wide character cut at the edge";
    for (int k = 0; k < width; ++k) {
      const int c = col_ + k;
      if (screen_.at(row_, c).ch == kCellCovered && c > 0) screen_.at(row_, c - 1).ch = ' ';
      if (c + 1 < screen_.cols() && screen_.at(row_, c + 1).ch == kCellCovered) {
        screen_.at(row_, c + 1).ch = ' ';
      }
      screen_.at(row_, c) = Cell{k == 0 ? cp : kCellCovered, pen_};
    }
    col_ += width;
  }

  // As a terminal writes a character: a wide one takes the next column too, and a wide one
  // written over in part leaves a blank in its other column; the code points that join a cell
  // are added to the one before the cursor.
  void write_cell(uint32_t cp) {
    const int width = char_width(cp);
    const bool after_cell = col_ > 0 && row_ >= 0 && row_ < screen_.rows();
    const int prev = after_cell ? before_cursor() : -1;
    const Cell* last = after_cell ? &screen_.at(row_, prev) : nullptr;
    const bool joined_last = last && ends_in_joiner(*last);
    if (width == 0) {  // a mark (or a joiner) joins the character before the cursor
      ASSERT_TRUE(last != nullptr) << "a mark with no character before it";
      join(prev, cp);
      const bool narrow = col_ == prev + 1;
      if (cp == 0xFE0F && kind_ == ClusterTerminal::Joining && narrow &&
          (is_emoji(last->ch) || last->ch == '#')) {
        widen(prev);
      }
      return;
    }
    if (joined_last) {  // the character after a joiner
      const bool joins = kind_ == ClusterTerminal::Joining ? is_emoji(cp) : width == 2;
      if (joins) {
        join(prev, cp);
        if (kind_ == ClusterTerminal::Joining && col_ == prev + 1) widen(prev);
        return;
      }
    }
    if (is_regional(cp) && flag_open_ && last && is_regional(last->ch) && last->marks[0] == 0 &&
        col_ == prev + 1) {
      join(prev, cp);
      widen(prev);
      flag_open_ = false;
      return;
    }
    put_cells(cp, width);
    flag_open_ = is_regional(cp);
  }

  static std::vector<unsigned> params(std::string_view text) {
    std::vector<unsigned> out;
    unsigned v = 0;
    bool any = false;
    for (const char ch : text) {
      if (ch == ';') {
        out.push_back(v);
        v = 0;
        any = false;
      } else {
        v = v * 10 + static_cast<unsigned>(ch - '0');
        any = true;
      }
    }
    if (any || !out.empty()) out.push_back(v);
    return out;
  }

  void run(char final, const std::vector<unsigned>& p) {
    if (final == 'H') {
      ASSERT_EQ(p.size(), 2u);
      row_ = static_cast<int>(p[0]) - 1;
      col_ = static_cast<int>(p[1]) - 1;
      flag_open_ = false;  // a flag is two indicators written one after the other
      return;
    }
    ASSERT_EQ(final, 'm');
    if (p.empty()) pen_ = Style{};
    for (size_t k = 0; k < p.size(); ++k) {
      switch (p[k]) {
        case 0:
          pen_ = Style{};
          break;
        case 1:
          pen_.bold = true;
          break;
        case 22:
          pen_.bold = false;
          break;
        case 39:
          pen_.fg = Colour::terminal_default();
          break;
        case 49:
          pen_.bg = Colour::terminal_default();
          break;
        case 38:
        case 48: {
          ASSERT_LT(k + 4, p.size());
          ASSERT_EQ(p[k + 1], 2u);
          const Colour c =
              Colour::rgb(static_cast<uint8_t>(p[k + 2]), static_cast<uint8_t>(p[k + 3]),
                          static_cast<uint8_t>(p[k + 4]));
          (p[k] == 38 ? pen_.fg : pen_.bg) = c;
          k += 4;
          break;
        }
        default:
          FAIL() << "SGR " << p[k];
      }
    }
  }

  Screen screen_;
  ClusterTerminal kind_;
  int row_ = 0;
  int col_ = 0;
  bool flag_open_ = false;  // the last character written was a lone regional indicator
  Style pen_;
};

constexpr Style kRenderGreen{Colour::rgb(0, 200, 0), Colour::terminal_default(), false};
constexpr Style kRenderBoldPanel{Colour::rgb(1, 2, 3), Colour::rgb(40, 50, 60), true};

// A renderer writing into a sink; frame() renders one screen and gives the bytes it wrote.
class RenderFrames : public ::testing::Test {
 protected:
  std::string frame(const Screen& screen) {
    sink_.writes.clear();
    const Result<void> r = renderer_.render(screen, out_);
    EXPECT_TRUE(r);
    return sink_.all();
  }
  // Renders and replays the bytes onto `term`, which must then show `screen`.
  void frame_replays(const Screen& screen, RenderReplay& term) {
    term.feed(frame(screen));
    EXPECT_EQ(term.screen(), screen);
  }

  RenderSink sink_;
  TermWriter out_{sink_};
  Renderer renderer_;
};

TEST_F(RenderFrames, FirstFrameWritesEveryCellAndReplaysToTheSameScreen) {
  Screen screen(3, 5);
  print(screen.window(), 0, 0, "ab\xe2\xa3\xbf", kRenderGreen);
  print(screen.window(), 2, 3, "xy", kRenderBoldPanel);
  const std::string bytes = frame(screen);
  RenderReplay term(3, 5);
  term.feed(bytes);
  EXPECT_EQ(term.screen(), screen);
  // Moves only at the start of each row; colours only where the style changes.
  EXPECT_EQ(bytes,
            "\x1b[1;1H\x1b[0;38;2;0;200;0mab\xe2\xa3\xbf\x1b[39m  "
            "\x1b[2;1H     \x1b[3;1H   \x1b[1;38;2;1;2;3;48;2;40;50;60mxy");
}

TEST_F(RenderFrames, WritesOnlyWhatChanged) {
  Screen screen(4, 6);
  frame(screen);
  EXPECT_EQ(frame(screen), "");
  EXPECT_TRUE(sink_.writes.empty()) << "an unchanged frame writes nothing";

  screen.window().set(2, 3, 'x', Style{});
  EXPECT_EQ(frame(screen), "\x1b[3;4Hx") << "one move and one cell; the pen is already right";

  screen.window().set(2, 4, 'y', kRenderGreen);
  screen.window().set(2, 5, 'z', kRenderGreen);
  screen.window().set(3, 0, 'w', kRenderGreen);
  EXPECT_EQ(frame(screen), "\x1b[3;5H\x1b[38;2;0;200;0myz\x1b[4;1Hw");

  screen.window().set(0, 0, 'b', Style{kRenderGreen.fg, kRenderGreen.bg, true});
  EXPECT_EQ(frame(screen), "\x1b[1;1H\x1b[1mb") << "bold alone changes only bold";

  screen.window().set(0, 0, 'c', Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;1H\x1b[22;39mc");
}

TEST_F(RenderFrames, ResizeAndInvalidateRedrawEveryCell) {
  Screen screen(2, 3);
  frame(screen);
  screen.resize(3, 4);
  print(screen.window(), 1, 1, "hi", kRenderGreen);
  EXPECT_EQ(frame(screen),
            "\x1b[1;1H\x1b[0m    \x1b[2;1H \x1b[38;2;0;200;0mhi\x1b[39m \x1b[3;1H    ");

  renderer_.invalidate();
  RenderReplay term(3, 4);
  frame_replays(screen, term);
}

TEST_F(RenderFrames, ControlCodePointsGoOutAsQuestionMarks) {
  Screen screen(1, 6);
  const uint32_t bad[] = {0x1b, 0x07, 0x7f, 0x9b, 0xD800, 0x110000};
  for (int i = 0; i < 6; ++i) screen.window().set(0, i, bad[i], Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;1H\x1b[0m??????");
}

TEST_F(RenderFrames, AWideCharacterMovesTheCursorTwoColumns) {
  Screen screen(1, 6);
  put(screen.window(), 0, 0, "\xe6\x9d\xbfx\xe2\x80\x94", Style{});  // a wide ideograph, x, a dash
  EXPECT_EQ(frame(screen), "\x1b[1;1H\x1b[0m\xe6\x9d\xbfx\xe2\x80\x94  ")
      << "no move after the wide character: the terminal's cursor went two columns";
  // Written over in its second column: its first becomes a blank, sent before the new cell.
  put(screen.window(), 0, 1, "y", Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;1H y");
  put(screen.window(), 0, 2, "\xe6\x9d\xbf", Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;3H\xe6\x9d\xbf");
  RenderReplay term(1, 6);
  renderer_.invalidate();
  frame_replays(screen, term);
}

// A combining mark goes out right after the character it joins, and a mark that comes or goes
// redraws that character; a direction control never goes out.
TEST_F(RenderFrames, CombiningMarksFollowTheirCharacter) {
  Screen screen(1, 6);
  put(screen.window(), 0, 0, "e\xcc\x81\xe6\x9d\xbf\xcc\x88\xe2\x80\xaex", Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;1H\x1b[0me\xcc\x81\xe6\x9d\xbf\xcc\x88x  ");
  put(screen.window(), 0, 0, "e", Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;1He");
  put(screen.window(), 0, 4, "a\xcc\xa3\xcc\x82", Style{});
  EXPECT_EQ(frame(screen), "\x1b[1;5Ha\xcc\xa3\xcc\x82");
  RenderReplay term(1, 6);
  renderer_.invalidate();
  frame_replays(screen, term);
}

TEST_F(RenderFrames, ManyFramesReplayToTheirScreens) {
  std::mt19937 rng(7);
  const Style styles[] = {Style{}, kRenderGreen, kRenderBoldPanel,
                          Style{Colour::terminal_default(), Colour::rgb(9, 9, 9), true}};
  const uint32_t chars[] = {'a', 'Z', ' ', 0x2588, 0x28FF, 0xE9, 0x1F600, 0x677F};
  Screen screen(7, 11);
  RenderReplay term(7, 11);
  for (int n = 0; n < 60; ++n) {
    SCOPED_TRACE(n);
    const int changes = static_cast<int>(rng() % 20);
    for (int k = 0; k < changes; ++k) {
      screen.window().set(static_cast<int>(rng() % 7), static_cast<int>(rng() % 11),
                          chars[rng() % 8], styles[rng() % 4]);
    }
    frame_replays(screen, term);
  }
}

TEST_F(RenderFrames, OutputLeavesInPiecesOfAtMostTheBufferAndOneFlushPerFrame) {
  Screen screen(60, 200);
  for (int r = 0; r < 60; ++r) {
    for (int c = 0; c < 200; ++c) {
      screen.window().set(r, c, 'a' + static_cast<uint32_t>((r + c) % 26),
                          Style{Colour::rgb(static_cast<uint8_t>(c), 0, 0), {}, false});
    }
  }
  RenderReplay term(60, 200);
  frame_replays(screen, term);
  EXPECT_GT(sink_.writes.size(), 10u);
  for (const std::string& w : sink_.writes) EXPECT_LE(w.size(), TermWriter::kCapacity);
  EXPECT_EQ(out_.pending(), 0u) << "the frame ends flushed";
}

TEST_F(RenderFrames, AFailedWriteRedrawsTheNextFrameWhole) {
  Screen screen(2, 2);
  frame(screen);
  screen.window().set(0, 0, 'x', Style{});
  sink_.fail_ = true;
  const auto failed = renderer_.render(screen, out_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::BrokenPipe);
  sink_.fail_ = false;
  EXPECT_EQ(frame(screen), "\x1b[1;1H\x1b[0mx \x1b[2;1H  ");
}

const std::string kZwj = "\xe2\x80\x8d";
const std::string kFamily =
    "\xf0\x9f\x91\xa8" + kZwj + "\xf0\x9f\x91\xa9" + kZwj + "\xf0\x9f\x91\xa7";  // man, woman, girl
const std::string kFlag = "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8";                    // U+1F1FA U+1F1F8
const std::string kHeart = "\xe2\x9d\xa4\xef\xb8\x8f";                           // U+2764 U+FE0F

// The drawn bytes of the three kinds of cluster: each goes out whole; one that only its second
// code point widens has a blank written beside it first; after each the cursor is placed anew.
TEST_F(RenderFrames, ClustersGoOutWholeAndTheCursorIsPlacedAfterThem) {
  struct BytesCase {
    const char* name;
    std::string cluster;
    std::string bytes;  // of the whole row
    std::string again;  // once the cluster comes back over "xy"
  };
  const BytesCase cases[] = {
      {"a family joined by ZWJ", kFamily, "\x1b[1;1H\x1b[0m" + kFamily + "\x1b[1;3Hab ",
       "\x1b[1;1H" + kFamily + "\x1b[1;3Hac "},
      {"a flag", kFlag, "\x1b[1;2H\x1b[0m \x1b[1;1H" + kFlag + "\x1b[1;3Hab ",
       "\x1b[1;2H \x1b[1;1H" + kFlag + "\x1b[1;3Hac "},
      {"a heart with VS16", kHeart, "\x1b[1;2H\x1b[0m \x1b[1;1H" + kHeart + "\x1b[1;3Hab ",
       "\x1b[1;2H \x1b[1;1H" + kHeart + "\x1b[1;3Hac "},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(1, 5);
    put(screen.window(), 0, 0, c.cluster + "ab", Style{});
    renderer_.invalidate();
    EXPECT_EQ(frame(screen), c.bytes);
    // A change after the cluster alone goes out as any other; the cluster's own change writes
    // the rest of its row again.
    put(screen.window(), 0, 3, "c", Style{});
    EXPECT_EQ(frame(screen), "\x1b[1;4Hc");
    put(screen.window(), 0, 0, "xy", Style{});
    EXPECT_EQ(frame(screen), "\x1b[1;1Hxy");
    put(screen.window(), 0, 0, c.cluster, Style{});
    EXPECT_EQ(frame(screen), c.again);
  }
}

// Whether `term` shows what `model` holds: every character in its column, and beside a wide one
// the column it covers or, where the terminal drew it one column wide, a blank.
void expect_shows(const Screen& term, const Screen& model) {
  ASSERT_EQ(term.rows(), model.rows());
  ASSERT_EQ(term.cols(), model.cols());
  for (int r = 0; r < model.rows(); ++r) {
    for (int c = 0; c < model.cols(); ++c) {
      const Cell& want = model.at(r, c);
      const Cell& got = term.at(r, c);
      if (want.ch == kCellCovered) {
        EXPECT_TRUE(got.ch == kCellCovered || (got.ch == ' ' && got.marks[0] == 0))
            << "row " << r << " column " << c;
      } else {
        EXPECT_EQ(got, want) << "row " << r << " column " << c;
      }
    }
  }
}

// Frames over rows with a right border and clusters in them, replayed on a terminal that joins and
// widens clusters and on one that draws VS16 one column wide (tmux 3.3): after every frame each
// character stands in its column, no cell is stale and the border stays in the last column.
TEST(RenderClusters, FramesLeaveNoStaleCellOnEitherKindOfTerminal) {
  const std::string pieces[] = {"a",   "bc",   "\xe6\x9d\xbf",     kFamily,
                                kFlag, kHeart, "\xf0\x9f\x87\xba", "#\xef\xb8\x8f\xe2\x83\xa3"};
  const Style styles[] = {Style{}, kRenderGreen, kRenderBoldPanel};
  for (const ClusterTerminal kind : {ClusterTerminal::Joining, ClusterTerminal::Tmux33}) {
    SCOPED_TRACE(kind == ClusterTerminal::Joining ? "joining terminal" : "tmux 3.3");
    RenderSink sink;
    TermWriter out(sink);
    Renderer renderer;
    RenderReplay term(3, 14, kind);
    Screen screen(3, 14);
    const Window text_area = screen.window().child(0, 0, 13, 3);
    auto frame = [&] {
      for (int r = 0; r < 3; ++r) screen.window().set(r, 13, '|', kRenderBoldPanel);
      sink.writes.clear();
      ASSERT_TRUE(renderer.render(screen, out));
      term.feed(sink.all());
      expect_shows(term.screen(), screen);
    };
    // The title of a thread with a family, a flag and a heart; then plain text over it, then
    // the title again one column further right.
    put(text_area, 0, 0, "v #1 " + kFamily + kFlag + kHeart + "ok", kRenderGreen);
    frame();
    put(text_area, 0, 0, "v #1 plain text", kRenderGreen);
    frame();
    text_area.fill(' ', Style{});
    put(text_area, 0, 1, "v #1 " + kFamily + kFlag + kHeart + "ok", kRenderGreen);
    frame();
    std::mt19937 rng(11);
    for (int n = 0; n < 80; ++n) {
      SCOPED_TRACE(n);
      const int changes = static_cast<int>(rng() % 4) + 1;
      for (int k = 0; k < changes; ++k) {
        put(text_area, static_cast<int>(rng() % 3), static_cast<int>(rng() % 13),
            pieces[rng() % std::size(pieces)], styles[rng() % std::size(styles)]);
      }
      frame();
    }
  }
}

TEST(Renderer, TermWriterWritesToADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    TermWriter out(fds[1]);
    const std::string big(1500, 'q');
    ASSERT_TRUE(out.write("ab"));
    EXPECT_EQ(out.pending(), 2u);
    ASSERT_TRUE(out.write(big));  // larger than the buffer: what was held goes first
    EXPECT_EQ(out.pending(), 0u);
    ASSERT_TRUE(out.write("cd"));
    ASSERT_TRUE(out.flush());
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, "ab" + std::string(1500, 'q') + "cd");
}

}  // namespace
}  // namespace vmr::tui
