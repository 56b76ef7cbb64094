/*
 * Checks the renderer's exact output bytes, first through a table of short sources, then at the
 * buffer's limits. The limit cases compare returned positions and the bytes just before them,
 * since that is where clipping shows.
 */
#include "core/markdown.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vmr {
namespace {

// Returns only the bytes from `start` to the returned position, so `start` must not exceed the
// buffer size.
std::string render_markdown(std::string_view src, size_t start = 0) {
  MarkdownLine line{};
  size_t n = render_markdown_to_ansi(src, line, start);
  EXPECT_LE(n, kMarkdownLineSize);
  return std::string(line.data() + start, n - start);
}

struct MdCase {
  const char* name;
  std::string source;
  std::string expected;
};

TEST(Markdown, RendersInlineStylesAsAnsi) {
  const MdCase cases[] = {
      {"plain", "hello", "hello"},
      {"code and bold", "run `vmr` **now**", "run \x1b[36mvmr\x1b[39m \x1b[1mnow\x1b[22m"},
      {"italic", "*a* b", "\x1b[3ma\x1b[23m b"},
      {"asterisks inside code stay", "`a**b*`", "\x1b[36ma**b*\x1b[39m"},
      {"unclosed bold is closed", "**loud", "\x1b[1mloud\x1b[22m"},
      {"closing order code, bold, italic", "*i **b `c",
       "\x1b[3mi \x1b[1mb \x1b[36mc\x1b[39m\x1b[22m\x1b[23m"},
      {"trailing single star toggles italic", "x*", "x\x1b[3m\x1b[23m"},
      {"triple star is bold then italic", "***x", "\x1b[1m\x1b[3mx\x1b[22m\x1b[23m"},
      {"remote escapes are neutralised", "\x1b[2Jok\x07", "?[2Jok?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_markdown(c.source), c.expected);
  }
}

TEST(Markdown, LongSourceStopsAfterPosition1013AndNeverPassesTheBuffer) {
  const std::string long_text(5000, 'x');
  MarkdownLine line{};
  // The step starting at 1013 still runs and writes one byte, hence 1014.
  EXPECT_EQ(render_markdown_to_ansi(long_text, line, 0), 1014u);

  // Styles still open at the end are closed in order and the last sequence is cut at the end.
  const std::string styled = "**" + std::string(1009, 'y') + "`tail";
  MarkdownLine line2{};
  const size_t n = render_markdown_to_ansi(styled, line2, 0);
  EXPECT_EQ(n, kMarkdownLineSize);
  // Bold on (4) and 1,009 letters reach 1013, so the backtick is still handled: 5 bytes to 1018,
  // code off to 1023, and one byte of bold off fits.
  EXPECT_EQ(std::string(line2.data() + 1013, n - 1013), "\x1b[36m\x1b[39m\x1b");

  MarkdownLine line3{};
  EXPECT_EQ(render_markdown_to_ansi("abc", line3, 2000), kMarkdownLineSize);
}

TEST(Markdown, ComposeAddsPrefixAndSuffixWithinTheBuffer) {
  MarkdownLine line{};
  size_t n = compose_markdown_line(line, "  ", "**hi**", "\n");
  EXPECT_EQ(std::string(line.data(), n), "  \x1b[1mhi\x1b[22m\n");

  const std::string body(2000, 'z');
  n = compose_markdown_line(line, "> ", body, "END");
  // The two prefix bytes count towards the limit: 1,012 letters follow them, up to 1014.
  EXPECT_EQ(n, 1014u + 3u);
  EXPECT_EQ(std::string(line.data() + 1014, 3), "END");

  // The prefix alone fills the buffer, so neither body nor suffix adds anything.
  n = compose_markdown_line(line, std::string(1100, 'p'), "x", "s");
  EXPECT_EQ(n, kMarkdownLineSize);
}

}  // namespace
}  // namespace vmr
