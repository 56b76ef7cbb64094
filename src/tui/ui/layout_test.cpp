/*
 * Checks the panel grid from its arithmetic up to the drawn cells. The split and grid tests call
 * the calculations directly, while the drawing tests build a PanelGrid, pass it with a focused
 * slot index to draw_panel_grid on a fresh Screen, and compare the returned rectangles with the
 * cells on that screen. The border tests then feed the same returned layout to the lookup
 * functions. Neighbouring boxes share one border line, so many expected widths are one more than
 * the plain share of the screen.
 */
#include "tui/ui/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tui_screen.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;

// Spells a screen row as runs of characters, so expected widths can be added up: {{'+', 1}, {'-',
// 3}} gives "+---".
std::string layout_test_rule(std::initializer_list<std::pair<char, int>> runs) {
  std::string out;
  for (const auto& [ch, n] : runs) out.append(static_cast<size_t>(n), ch);
  return out;
}

// A grid of `n` untitled boxes of weight 1.
PanelGrid layout_test_grid(uint8_t n) {
  const std::vector<std::string_view> titles(n, "");
  // The parentheses matter: braces would make a list of the two numbers n and 1 instead of n ones.
  const std::vector<uint8_t> weights(n, 1);
  return build_panel_grid(n, titles, weights);
}

// Each share is rounded down first and the cells left over go to the largest remainders, the
// earlier weight winning a tie. 33, 33 and 34 over 9 are 2.97, 2.97 and 3.06, so the floors 2, 2,
// 3 leave two cells, which make 3, 3, 3.
TEST(TuiLayout, SplitByWeightsGivesLeftoverCellsToLargestRemainders) {
  struct Case {
    std::vector<uint8_t> weights;
    uint16_t total;
    std::array<uint16_t, 4> sizes;
  };
  // A zero total, all-zero weights and an empty list must give zeros, so a weight sum of 0 must
  // not reach a division. For 50 and 50 over 101 both remainders are one half, and the odd cell
  // goes to the first.
  const Case cases[] = {
      {{50, 50}, 101, {51, 50, 0, 0}},
      {{1, 1, 1}, 10, {4, 3, 3, 0}},
      {{25, 75}, 100, {25, 75, 0, 0}},
      {{33, 33, 34}, 9, {3, 3, 3, 0}},
      {{1, 1}, 0, {0, 0, 0, 0}},
      {{0, 0, 0}, 50, {0, 0, 0, 0}},
      {{}, 50, {0, 0, 0, 0}},
      // Only the first four weights count.
      {{1, 1, 1, 1, 9}, 8, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.weights) + " over " + std::to_string(c.total));
    EXPECT_EQ(split_by_weights(c.weights, c.total), c.sizes);
  }
}

TEST(TuiLayout, GridShapesAndPercentages) {
  struct Case {
    uint8_t n;
    uint8_t columns;
    uint8_t rows;
  };
  // The table fixes the shape for each count: one row up to three panels, two rows from four to
  // eight, then four columns. At 16 the count starts over, so 16 gives an empty grid and 17 the
  // grid of one.
  const Case shapes[] = {{0, 0, 0},  {1, 1, 1},  {2, 2, 1},  {3, 3, 1},  {4, 2, 2},
                         {5, 3, 2},  {6, 3, 2},  {7, 4, 2},  {8, 4, 2},  {9, 4, 3},
                         {12, 4, 3}, {13, 4, 4}, {15, 4, 4}, {16, 0, 0}, {17, 1, 1}};
  for (const Case& c : shapes) {
    SCOPED_TRACE(static_cast<int>(c.n));
    const std::vector<std::string_view> titles(c.n, "x");
    const std::vector<uint8_t> weights(c.n, 1);
    const PanelGrid grid = build_panel_grid(c.n, titles, weights);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_EQ(grid.rows, c.rows);
    EXPECT_EQ(grid.count, c.n % 16);
  }

  // The arrays hold nine entries while the smaller grids ask for two or four, so these cases also
  // check that a grid uses just its leading entries. The weight 0 in slot 3 tests the replacement
  // by 1.
  const std::string_view titles[] = {"1:Stats", "2:Pools", "5:Events", "4:Wallet", "x",
                                     "y",       "z",       "w",        "v"};
  const uint8_t weights[] = {1, 3, 2, 0, 1, 1, 1, 1, 1};
  const PanelGrid two = build_panel_grid(2, titles, weights);
  // Weights 1 and 3 add up to 4, which makes 25 and 75 percent.
  EXPECT_EQ(two.column_percent[0], 25);
  EXPECT_EQ(two.column_percent[1], 75);
  EXPECT_EQ(two.row_percent[0], 100);
  EXPECT_EQ(two.slots[1].title, "2:Pools");
  // This minimum of 16 by 4 decides when a built box is left undrawn, which the small-area test
  // further down relies on.
  EXPECT_EQ(two.slots[1].min_width, 16);
  EXPECT_EQ(two.slots[1].min_height, 4);

  // 4 as 2 x 2: column 0 holds weights 1 and 2, column 1 weights 3 and 0 (taken as 1).
  const PanelGrid four = build_panel_grid(4, titles, weights);
  EXPECT_EQ(four.slots[3].weight, 1);
  EXPECT_EQ(four.slots[3].column, 1);
  EXPECT_EQ(four.slots[3].row, 1);
  // The heaviest box of a column sets its weight: max(1, 2) = 2 against max(3, 1) = 3 gives 2/5
  // and 3/5. Sums of 3 and 4 would give about 43 and 57. Rows ignore the weights and share the
  // height equally.
  EXPECT_EQ(four.column_percent[0], 40);
  EXPECT_EQ(four.column_percent[1], 60);
  EXPECT_EQ(four.row_percent[0], 50);
  EXPECT_EQ(four.row_percent[1], 50);

  const PanelGrid nine = build_panel_grid(9, titles, weights);
  // 100 does not divide by three, so the last row takes the odd percent and the rows still add up
  // to 100.
  EXPECT_EQ(nine.row_percent[0], 33);
  EXPECT_EQ(nine.row_percent[1], 33);
  EXPECT_EQ(nine.row_percent[2], 34);
}

TEST(TuiLayout, TwoPanelsShareTheirBorderLine) {
  const std::string_view titles[] = {"1:Stats", "2:Pools"};
  const uint8_t weights[] = {1, 3};
  Screen screen(6, 100);
  const GridLayout layout =
      draw_panel_grid(screen.window(), build_panel_grid(2, titles, weights), 0);

  ASSERT_TRUE(layout.shown[0]);
  ASSERT_TRUE(layout.shown[1]);
  // The split is 25 and 75 columns. The left box is widened by one to 26 so that its right border
  // falls on column 25, the left border of its neighbour. The second interior loses a border on
  // each side: 75 - 2 = 73.
  EXPECT_EQ(layout.rects[0].x, 0);
  EXPECT_EQ(layout.rects[0].width, 26);
  EXPECT_EQ(layout.rects[1].x, 25);
  EXPECT_EQ(layout.rects[1].width, 75);
  EXPECT_EQ(layout.interiors[1].x(), 26);
  EXPECT_EQ(layout.interiors[1].width(), 73);
  EXPECT_EQ(layout.interiors[1].height(), 4);

  // The title prefix takes 11 columns and 14 dashes follow, so the second box starts at column 25.
  // Its own 11 columns, 63 dashes and the corner end the row at 100.
  EXPECT_EQ(tui_screen_row(screen, 0),
            "+- 1:Stats " + std::string(14, '-') + "+- 2:Pools " + std::string(63, '-') + "+");
  EXPECT_EQ(tui_screen_row(screen, 2),
            layout_test_rule({{'|', 1}, {' ', 24}, {'|', 1}, {' ', 73}, {'|', 1}}));
  EXPECT_EQ(tui_screen_row(screen, 5),
            layout_test_rule({{'+', 1}, {'-', 24}, {'+', 1}, {'-', 73}, {'+', 1}}));

  // The focused box: its ring and its title stand out; the other's title is dim.
  Style title = palette_style(PaletteSlot::AccentText, PaletteSlot::Accent);
  title.bold = true;
  // Columns 3 and 28 are the first title characters: corner, dash and blank come before them,
  // counted from 0 and from 25.
  EXPECT_EQ(cell_at(screen, 0, 3).style, title);
  EXPECT_EQ(cell_at(screen, 0, 28).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 3, 0).style, palette_style(PaletteSlot::Focus));
  // Column 25 belongs to both boxes, and there the focused box's colour must win over the plain
  // border colour.
  EXPECT_EQ(cell_at(screen, 3, 25).style, palette_style(PaletteSlot::Focus));
  EXPECT_EQ(cell_at(screen, 3, 99).style, palette_style(PaletteSlot::Border));
}

TEST(TuiLayout, FivePanelsLeaveTheLastCellEmpty) {
  Screen screen(10, 60);
  // Slot index 16 matches no box of the grid, so the drawing has no focus.
  const GridLayout layout = draw_panel_grid(screen.window(), layout_test_grid(5), 16);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(layout.shown[static_cast<size_t>(i)]) << i;
  EXPECT_FALSE(layout.shown[5]);

  // Three columns of 20 start at 0, 20 and 40. The first two boxes reach one column further to
  // share a border, while the last ends at the screen edge, so it has 18 inner columns instead of
  // 19.
  const std::string full =
      layout_test_rule({{'+', 1}, {'-', 19}, {'+', 1}, {'-', 19}, {'+', 1}, {'-', 18}, {'+', 1}});
  const std::string three =
      layout_test_rule({{'|', 1}, {' ', 19}, {'|', 1}, {' ', 19}, {'|', 1}, {' ', 18}, {'|', 1}});
  // The fifth box keeps its right border at column 40 although the cell beside it is empty, and
  // the 19 columns beyond stay blank.
  const std::string two =
      layout_test_rule({{'|', 1}, {' ', 19}, {'|', 1}, {' ', 19}, {'|', 1}, {' ', 19}});
  const std::string two_bottom =
      layout_test_rule({{'+', 1}, {'-', 19}, {'+', 1}, {'-', 19}, {'+', 1}, {' ', 19}});
  // Each grid row is five high. Row 5 is both the bottom of the upper boxes and the top of the
  // lower ones, so it appears once.
  const std::vector<std::string> expected = {full, three, three, three, three,
                                             full, two,   two,   two,   two_bottom};
  for (int row = 0; row < 10; ++row) {
    EXPECT_EQ(tui_screen_row(screen, row), expected[static_cast<size_t>(row)]) << "row " << row;
  }
  // Nothing is focused.
  for (int col = 0; col < 60; ++col) {
    EXPECT_NE(cell_at(screen, 0, col).style, palette_style(PaletteSlot::Focus)) << col;
  }
}

TEST(TuiLayout, JunctionsWhereFourPanelsMeet) {
  Screen screen(10, 40);
  draw_panel_grid(screen.window(), layout_test_grid(4), 0);
  EXPECT_EQ(cell_at(screen, 5, 20).ch, U'+');  // the shared corner of all four
  EXPECT_EQ(cell_at(screen, 2, 20).ch, U'|');  // middle of the shared vertical border
  EXPECT_EQ(cell_at(screen, 5, 10).ch, U'-');  // middle of the shared horizontal border
  EXPECT_EQ(cell_at(screen, 5, 0).ch, U'+');   // a tee on the outer edge
  EXPECT_EQ(cell_at(screen, 2, 10).ch, U' ');
  // The focus ring runs round slot 0 only, its shared corner included.
  EXPECT_EQ(cell_at(screen, 5, 20).style, palette_style(PaletteSlot::Focus));
  // Below row 5 this border separates slots 2 and 3, neither of which has the focus.
  EXPECT_EQ(cell_at(screen, 7, 20).style, palette_style(PaletteSlot::Border));
}

TEST(TuiLayout, TitlesAreCutAndLeftOutOnNarrowBoxes) {
  struct Case {
    int width;
    std::string row;
  };
  // Corners, dashes and blanks take six columns, so a title gets width - 6: four characters at
  // width 10, all eight at 14, none at 6. Below 6 even the blanks are left out.
  const Case cases[] = {
      {10, "+- 5:Ev -+"},
      {14, "+- 5:Events -+"},
      {6, "+-  -+"},  // room for no character of the title: the two blanks only
      {5, "+---+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Filled in by hand because build_panel_grid demands a width of 16, which would leave these
    // narrow boxes undrawn.
    PanelGrid grid;
    grid.columns = 1;
    grid.rows = 1;
    grid.column_percent = {100};
    grid.row_percent = {100};
    grid.count = 1;
    grid.slots[0] = {.title = "5:Events", .min_width = 4, .min_height = 3};
    Screen screen(4, c.width);
    const GridLayout layout = draw_panel_grid(screen.window(), grid, 16);
    EXPECT_TRUE(layout.shown[0]);
    EXPECT_EQ(tui_screen_row(screen, 0), c.row);
  }
}

TEST(TuiLayout, SmallAreasAndBoxesBelowTheirMinimumDrawNothing) {
  {
    Screen screen(2, 40);
    const GridLayout layout = draw_panel_grid(screen.window(), layout_test_grid(1), 0);
    EXPECT_FALSE(layout.shown[0]);
    // Equality with a new screen of the same size shows that no cell was touched, which the
    // `shown` flag alone would not prove.
    EXPECT_EQ(screen, Screen(2, 40));
  }
  {
    // 15 columns is below the 16 a built box needs.
    Screen screen(6, 15);
    const GridLayout layout = draw_panel_grid(screen.window(), layout_test_grid(1), 0);
    EXPECT_FALSE(layout.shown[0]);
    EXPECT_EQ(screen, Screen(6, 15));
  }
}

TEST(TuiLayout, BorderSidesAndPoints) {
  Screen screen(10, 40);
  const PanelGrid grid = layout_test_grid(4);
  const GridLayout layout = draw_panel_grid(screen.window(), grid, 16);
  // The mask adds 1 for left, 2 for down, 4 for right and 8 for up. The top-left corner has lines
  // right and down, 4 | 2, and the crossing at (20, 5) has all four. The coordinates are column
  // first, unlike cell_at, which takes the row first.
  EXPECT_EQ(panel_border_sides(grid, layout, 20, 5), 15);
  EXPECT_EQ(panel_border_sides(grid, layout, 0, 0), 4 | 2);
  EXPECT_EQ(panel_border_sides(grid, layout, 10, 0), 4 | 1);
  EXPECT_EQ(panel_border_sides(grid, layout, 20, 2), 8 | 2);
  EXPECT_TRUE(point_on_panel_border(layout.rects, layout.shown, 4, 39, 9));
  EXPECT_FALSE(point_on_panel_border(layout.rects, layout.shown, 4, 10, 2));
  // Only the first `count` boxes count.
  EXPECT_FALSE(point_on_panel_border(layout.rects, layout.shown, 1, 39, 9));
  // Indexed by the mask. A line that runs straight or ends keeps its dash or bar, as in 5 = left
  // and right; any mix of horizontal and vertical sides becomes '+'.
  const uint8_t expected[16] = {' ', '-', '|', '+', '-', '-', '+', '+',
                                '|', '+', '|', '+', '+', '+', '+', '+'};
  for (uint8_t mask = 0; mask < 16; ++mask) {
    EXPECT_EQ(panel_junction_char(mask), expected[mask]) << static_cast<int>(mask);
  }
}

TEST(TuiLayout, LabelsWeightsAndTabOrder) {
  EXPECT_EQ(panel_label(PanelKind::Stats), "1:Stats");
  EXPECT_EQ(panel_label(PanelKind::Trade), "0:Trade");
  EXPECT_EQ(panel_label(PanelKind::Chan), "\\:Chan");
  // A value outside the known kinds must fall back to the first label.
  EXPECT_EQ(panel_label(static_cast<PanelKind>(11)), "1:Stats");
  EXPECT_EQ(panel_weights[static_cast<size_t>(PanelKind::Trade)], 4);
  EXPECT_EQ(kPanelTabOrder.front(), PanelKind::Trade);
  EXPECT_EQ(kPanelTabOrder.back(), PanelKind::Chan);
}

}  // namespace
}  // namespace vmr::tui
