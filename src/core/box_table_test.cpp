/*
 * Checks the drawn table byte for byte, the cell formatter on its own, and the handling of wrong
 * cell counts, control characters and failed writes. The render helper collects a table's text
 * through a StringWriter and expects success, so tests can compare plain strings. The last test
 * uses a small fixed buffer to force a write error, then captures standard error to compare
 * printing with rendering.
 */
#include "core/box_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vmr {
namespace {

std::string render(const BoxTable& t) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(box_table_render(t, w).has_value());
  return out;
}

// Takes a string piece rather than a char because a box character is three bytes long in UTF-8.
std::string repeat(std::string_view piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(BoxTable, RendersBordersHeaderAndRowsExactly) {
  const BoxColumn cols[] = {
      {"Pool", 6, kAlignLeft}, {"TVL", 5, kAlignRight}, {"Type", 4, kAlignCenter}};
  BoxTable t(cols);
  ASSERT_TRUE(box_table_add_row(t, {"abc", "12", "S"}).has_value());
  // The first two cells are too long for their columns: 8 bytes are cut to 6, and 6 to 5, each
  // keeping its beginning even when right-aligned.
  ASSERT_TRUE(box_table_add_row(t, {"abcdefgh", "123456", "VV"}).has_value());
  const std::string expected =
      "┌────────┬───────┬──────┐\n"
      "│ Pool   │   TVL │ Type │\n"
      "├────────┼───────┼──────┤\n"
      "│ abc    │    12 │  S   │\n"  // centred: 1 space before, 2 after
      "│ abcdef │ 12345 │  VV  │\n"
      "└────────┴───────┴──────┘\n";
  EXPECT_EQ(render(t), expected);
}

TEST(BoxTable, WideTableTopBorder) {
  const std::array<BoxColumn, 8> cols = {{{"Address", 44, 0},
                                          {"A", 11, 1},
                                          {"B", 11, 1},
                                          {"C", 8, 2},
                                          {"D", 8, 0},
                                          {"E", 7, 0},
                                          {"F", 14, 1},
                                          {"G", 14, 1}}};
  BoxTable t(cols);
  const std::string out = render(t);
  const std::string top = out.substr(0, out.find('\n') + 1);
  // 46 is the first column's width of 44 plus its two margins. With position 0, rfind can match
  // only at the start, which makes this a prefix test.
  EXPECT_EQ(top.rfind("┌" + repeat("─", 46) + "┬", 0), 0u);
  EXPECT_TRUE(top.ends_with("┐\n"));
}

struct CellCase {
  std::string text;
  unsigned width;
  uint8_t align;
  std::string expected;
};

TEST(BoxTable, CellsArePaddedOrCutByBytes) {
  const CellCase cases[] = {
      {"123456789012", 11, kAlignLeft, "12345678901"},
      {"123456789012", 11, kAlignRight, "12345678901"},
      {"abcd", 8, kAlignCenter, "  abcd  "},
      {"abc", 8, kAlignCenter, "  abc   "},  // the odd space goes after
      {"ab", 4, kAlignRight, "  ab"},
      {"ab", 4, 3, "ab  "},                // align 3 reads as left
      {"ab", 4, 4 | kAlignRight, "  ab"},  // only the low two bits count
      {"", 3, kAlignLeft, "   "},
      {"\xc3\xa9", 3, kAlignLeft, "\xc3\xa9 "},  // two bytes, one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.width) + "/" + std::to_string(c.align));
    EXPECT_EQ(box_format_cell(c.text, c.width, c.align), c.expected);
  }
}

TEST(BoxTable, WrongCellCountLeavesTableUnchanged) {
  const BoxColumn cols[] = {{"A", 1, 0}, {"B", 1, 0}};
  BoxTable t(cols);
  ASSERT_TRUE(box_table_add_row(t, {"x", "y"}).has_value());
  const std::string before = render(t);
  EXPECT_EQ(box_table_add_row(t, {"only"}).error(), Error::ColumnCountMismatch);
  EXPECT_EQ(box_table_add_row(t, {"a", "b", "c"}).error(), Error::ColumnCountMismatch);
  EXPECT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(render(t), before);
}

TEST(BoxTable, ControlCharactersInCellsAreReplaced) {
  const BoxColumn cols[] = {{"Name", 8, 0}};
  BoxTable t(cols);
  ASSERT_TRUE(box_table_add_row(t, {"\x1b[2Jevil\n| x |"}).has_value());
  // The escape byte and the newline each become one question mark, while the ASCII bar stays,
  // being ordinary text and not the border character.
  EXPECT_EQ(t.rows[0][0], "?[2Jevil?| x |");
}

TEST(BoxTable, RenderStopsAtTheFirstWriteErrorAndPrintIsOneMessage) {
  const BoxColumn cols[] = {{"A", 3, 0}};
  BoxTable t(cols);
  ASSERT_TRUE(box_table_add_row(t, {"x"}).has_value());
  // Twenty bytes cannot hold even the top border: two corners and five dashes at three bytes each,
  // plus the newline, make 22.
  std::array<char, 20> small{};
  FixedBufferWriter w(small);
  EXPECT_EQ(box_table_render(t, w).error(), Error::NoSpaceLeft);

  std::string captured;
  set_stderr_capture(&captured);
  box_table_print(t);
  // Undone before `captured` goes out of scope, because the capture was given a pointer to it.
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured, render(t));
}

}  // namespace
}  // namespace vmr
