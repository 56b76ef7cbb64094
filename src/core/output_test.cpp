#include "core/output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr {
namespace {

TEST(StripColourEscapes, RemovesColoursAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"\n\x1b[36mNext steps:\x1b[0m\n  \x1b[2m$\x1b[0m vmr pool list\n",
       "\nNext steps:\n  $ vmr pool list\n"},
      {"\x1b[1;32mgreen bold\x1b[m", "green bold"},
      // Cursor and screen control is no colour: the live chart keeps it.
      {"\x1b[?1049h\x1b[2J\x1b[H\x1b[32mbar\x1b[0m\x1b[K\n", "\x1b[?1049h\x1b[2J\x1b[Hbar\x1b[K\n"},
      {"plain text", "plain text"},
      {"", ""},
      {"cut \x1b[3", "cut \x1b[3"},
      {"lone \x1b at the end\x1b", "lone \x1b at the end\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(strip_colour_escapes(c.text), c.plain);
  }
}

// Rows wait in the buffer until it is full, flushed or destroyed; they come out whole, in order.
TEST(BufferedStderrWriter, HoldsRowsUntilFullFlushedOrDestroyed) {
  std::string captured;
  set_stderr_capture(&captured);
  {
    BufferedStderrWriter out;
    out.print("{} | {}\n", "row", 1);
    (void)out.write("second\n");
    EXPECT_EQ(captured, "");
    out.flush();
    EXPECT_EQ(captured, "row | 1\nsecond\n");
    captured.clear();
    const std::string row(1000, 'x');
    size_t rows = 0;
    while (captured.empty()) {
      out.print("{}\n", row);
      ++rows;
    }
    // The flush came after the row that filled the buffer, and cut no row.
    EXPECT_EQ(rows, BufferedStderrWriter::kFlushAt / 1001 + 1);
    EXPECT_EQ(captured.size(), rows * 1001);
    out.print("last\n");
    EXPECT_EQ(captured.size(), rows * 1001);
  }
  EXPECT_TRUE(captured.ends_with("x\nlast\n"));
  set_stderr_capture(nullptr);
}

}  // namespace
}  // namespace vmr

namespace vmr {
namespace {

// The same bytes as fmt's "{:<width}" for every text: ASCII, shorter, as long as and longer than
// the width, empty, and text fmt measures by characters.
TEST(WriteLeftAligned, WritesWhatFmtWrites) {
  const std::string_view texts[] = {"",
                                    "a",
                                    "ACTIVE",
                                    "11111111111111111111111111111111",
                                    "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA",
                                    "tab\tand\x01",
                                    "\xc3\xa9t\xc3\xa9",
                                    "\xe6\xbc\xa2\xe5\xad\x97",
                                    "\xff\xfe"};
  for (const std::string_view text : texts) {
    for (const size_t width : {size_t{0}, size_t{1}, size_t{4}, size_t{10}, size_t{44}}) {
      SCOPED_TRACE(fmt::format("{} {}", text, width));
      fmt::memory_buffer out;
      out.push_back('|');
      write_left_aligned(out, text, width);
      EXPECT_EQ(std::string(out.data(), out.size()), fmt::format("|{:<{}}", text, width));
    }
  }
}

}  // namespace
}  // namespace vmr
