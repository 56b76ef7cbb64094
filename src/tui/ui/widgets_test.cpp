/*
 * Pins the widgets' output by drawing into small screens and comparing their text or single cell
 * styles. Layout cases are tables run by widgets_test_run, which compares characters only; colours
 * have a test of their own, since both parts of a ratio bar use the same glyph and look alike as
 * text. That test switches the theme, which outlives the test, so it also sets it back. Dot
 * patterns and candle closes are checked by direct calls, without a screen.
 */
#include "tui/ui/widgets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

// Braille cells by dot pattern, as UTF-8.
std::string widgets_test_braille(uint8_t pattern) {
  std::string out;
  // Pattern 0xC0 becomes code point U+28C0, which takes three bytes in UTF-8, so expected strings
  // are longer in bytes than in cells.
  append_utf8(out, kBrailleBase + pattern);
  return out;
}

// These stand for colours chosen by the caller, as opposed to those the widgets look up in the
// palette.
const Colour kWidgetsRed = Colour::hex(0xff0000);
const Colour kWidgetsBlue = Colour::hex(0x0000ff);

// The expected text holds all cells of each row, trailing blanks included, with a newline after
// every row.
struct WidgetsScreenCase {
  const char* name;
  int rows;
  int cols;
  std::function<void(Window)> draw;
  std::string text;  // screen_text afterwards
};

// Each case gets its own screen, so nothing drawn by one shows up in the next. The comparison is
// an EXPECT, which lets later cases run after a failure, and the trace tells which case failed.
void widgets_test_run(std::span<const WidgetsScreenCase> cases) {
  for (const WidgetsScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.rows, c.cols);
    c.draw(screen.window());
    EXPECT_EQ(screen_text(screen), c.text);
  }
}

TEST(TuiWidgets, BarsAndGaugesAsScreens) {
  // The values give a full, a half and an empty bar, and the seven-letter label is longer than the
  // label widths of 3 and 4 used with values shown.
  const BarChartItem items[] = {
      {"SOL", 100, kWidgetsRed, true},
      {.label = "USDCOIN", .value = 50},
      {.label = "BONK", .value = 0},
  };
  // Widths behind some expected rows: a label width of 10 asks for 10 | 4 = 14 cells, so 13 draws
  // nothing, and at 14 the bar has 14 - 11 = 3 cells. Gauges with a percent give up 5 cells, so
  // width 10 has a bar of 5 and width 9 one of 4. The 62.5 % gauge fills 4 * 0.625 = 2.5 cells,
  // rounded to 3.
  const WidgetsScreenCase cases[] = {
      {"ratio 1:3 over 8 cells", 1, 10,
       [](Window w) { draw_ratio_bar(w, 0, 1, 8, 1, 3, kWidgetsRed, kWidgetsBlue); },
       " ######## \n"},
      {"ratio of zero parts draws nothing", 1, 10,
       [](Window w) { draw_ratio_bar(w, 0, 0, 8, 0, 0, kWidgetsRed, kWidgetsBlue); },
       "          \n"},
      {"ratio of width 3 draws nothing", 1, 10,
       [](Window w) { draw_ratio_bar(w, 0, 0, 3, 1, 1, kWidgetsRed, kWidgetsBlue); },
       "          \n"},
      {"ratio below the window draws nothing", 1, 10,
       [](Window w) { draw_ratio_bar(w, 1, 0, 8, 1, 1, kWidgetsRed, kWidgetsBlue); },
       "          \n"},
      {"ratio with a negative part keeps to its width", 1, 10,
       [](Window w) { draw_ratio_bar(w, 0, 0, 4, 3, -1, kWidgetsRed, kWidgetsBlue); },
       "####      \n"},
      {"bar chart with values", 4, 24,
       [&](Window w) {
         // Label, gap and value reserve 4 + 1 + 12 = 17 of 24 cells, which leaves a bar of 7; the
         // half value fills 3.5 cells, cut to 3.
         draw_bar_chart(w, 0, 24, items, 4, {true, 0});
       },
       " SOL  ####### 100       \n USDC ###---- 50        \n BONK ------- 0         \n"
       "                        \n"},
      {"bar chart with decimals, clipped at the window's last row", 2, 20,
       [&](Window w) {
         // The bar has 20 - 16 = 4 cells. The window's two rows leave no place for the third item.
         draw_bar_chart(w, 0, 20, items, 3, {true, 2});
       },
       " SOL #### 1.00      \n USD ##-- 0.50      \n"},
      {"bar chart whose bar would be one cell draws nothing", 1, 20,
       [&](Window w) {
         // Only 18 - 17 = 1 cell would remain, below the minimum bar of 2.
         draw_bar_chart(w, 0, 18, items, 4, {true, 0});
       },
       "                    \n"},
      {"bar chart narrower than label width or 4 draws nothing", 1, 20,
       [&](Window w) { draw_bar_chart(w, 0, 13, items, 10, {}); }, "                    \n"},
      {"bar chart at label width or 4", 1, 20,
       [&](Window w) { draw_bar_chart(w, 0, 14, items, 10, {}); }, " SOL        ###     \n"},
      {"gauge of 150 % is full and shows 100%", 1, 12,
       [](Window w) { draw_gauge(w, 0, 0, 10, 150, {.show_percent = true}); }, "#####100%   \n"},
      {"gauge rounds halves up", 1, 12, [](Window w) { draw_gauge(w, 0, 1, 4, 62.5, {}); },
       " ###-       \n"},
      {"gauge of a negative percent", 1, 12,
       [](Window w) { draw_gauge(w, 0, 0, 9, -20, {.show_percent = true}); }, "----  0%    \n"},
      {"gauge of width 5 with its percent draws nothing", 1, 12,
       [](Window w) { draw_gauge(w, 0, 0, 5, 50, {.show_percent = true}); }, "            \n"},
  };
  widgets_test_run(cases);
}

// Checks styles at cells on either side of a boundary, then the gauge colours at their thresholds.
TEST(TuiWidgets, CellColoursFollowThePalette) {
  install_theme(1);
  // Read after the theme is installed, as the widgets look up their background when they draw.
  const Colour background = palette_colour(PaletteSlot::Background);
  Screen screen(3, 24);
  Window w = screen.window();
  // Equal parts split 4 cells into 2 and 2, so cells 1 and 2 lie on the two sides of the boundary.
  draw_ratio_bar(w, 0, 0, 4, 1, 1, kWidgetsRed, kWidgetsBlue);
  EXPECT_EQ(cell_at(screen, 0, 1).style, (Style{kWidgetsRed, background}));
  EXPECT_EQ(cell_at(screen, 0, 2).style, (Style{kWidgetsBlue, background}));

  const BarChartItem items[] = {{.label = "A", .value = 4}, {"B", 1, kWidgetsRed, true}};
  // With label width 2 the bar starts at column 4 and has 24 - 15 = 9 cells, so the value text
  // begins at column 13. The second bar fills 9 / 4 = 2.25 cells, cut to 2, which makes column 6
  // its first empty cell.
  draw_bar_chart(w, 1, 24, items, 2, {true, 0});
  EXPECT_EQ(cell_at(screen, 1, 1).style.fg, palette_colour(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 1, 4).style.fg, palette_colour(PaletteSlot::Info));
  EXPECT_EQ(cell_at(screen, 2, 4).style.fg, kWidgetsRed);
  EXPECT_EQ(cell_at(screen, 2, 6).ch, kBarEmptyGlyph);
  EXPECT_EQ(cell_at(screen, 2, 6).style.fg, palette_colour(PaletteSlot::SecondBorder));
  EXPECT_EQ(cell_at(screen, 1, 13).style.fg, palette_colour(PaletteSlot::Text));
  // The installed theme would otherwise stay in force for whatever runs next. The checks above are
  // EXPECTs, so a failing one does not skip this call.
  install_theme(0);

  struct GaugeColour {
    double percent;
    GaugeMode mode;
    PaletteSlot slot;
  };
  // The values sit on or just below a threshold, since a threshold itself belongs to the band
  // above it: 49 is Positive and 50 already Warning in Usage mode.
  const GaugeColour gauges[] = {
      {49, GaugeMode::Usage, PaletteSlot::Positive}, {50, GaugeMode::Usage, PaletteSlot::Warning},
      {80, GaugeMode::Usage, PaletteSlot::Negative}, {29, GaugeMode::Health, PaletteSlot::Negative},
      {30, GaugeMode::Health, PaletteSlot::Warning}, {70, GaugeMode::Health, PaletteSlot::Positive},
  };
  for (const GaugeColour& g : gauges) {
    SCOPED_TRACE(g.percent);
    Screen gauge_screen(1, 10);
    GaugeOptions options;
    options.show_percent = true;
    options.mode = g.mode;
    // Width 10 leaves a bar of 5, followed by four characters in columns 5 to 8. Even 29 % fills
    // one cell (1.45 rounded), so column 0 shows the gauge's colour.
    draw_gauge(gauge_screen.window(), 0, 0, 10, g.percent, options);
    EXPECT_EQ(cell_at(gauge_screen, 0, 0).style.fg, palette_colour(g.slot));
    EXPECT_EQ(cell_at(gauge_screen, 0, 8).style.fg, palette_colour(g.slot));  // the "%"
  }
  Screen own(1, 6);
  GaugeOptions options;
  options.colour = kWidgetsBlue;
  options.use_colour = true;
  // By its mode a 90 % gauge would be Negative; the caller's colour has to win.
  draw_gauge(own.window(), 0, 0, 6, 90, options);
  EXPECT_EQ(cell_at(own, 0, 0).style.fg, kWidgetsBlue);
}

// The base 0xC0 is the pair of bottom dots. The left column adds 0x04, 0x02 and 0x01 as its level
// rises, the right one 0x20, 0x10 and 0x08.
TEST(TuiWidgets, BraillePatterns) {
  EXPECT_EQ(braille_pattern(0, 0), 0xC0);
  EXPECT_EQ(braille_pattern(1, 0), 0xC4);
  EXPECT_EQ(braille_pattern(2, 0), 0xC6);
  EXPECT_EQ(braille_pattern(3, 0), 0xC7);
  EXPECT_EQ(braille_pattern(0, 1), 0xE0);
  EXPECT_EQ(braille_pattern(0, 2), 0xF0);
  EXPECT_EQ(braille_pattern(0, 3), 0xF8);
  EXPECT_EQ(braille_pattern(7, 5), 0xFF);  // 3 and above are full
  EXPECT_EQ(braille_pattern(8, 9), 0xE0);  // modulo 8
}

TEST(TuiWidgets, ChartsAsScreens) {
  const std::string bottom = widgets_test_braille(0xC0);
  const std::string blank = widgets_test_braille(0x00);
  ValueRing zeros{};
  ValueRing flat{};
  flat.fill(500);
  ValueRing ramp{};  // 1..8: levels 0..7 on two rows, 0..3 on one
  for (uint32_t i = 0; i < 8; ++i) ramp[i] = i + 1;
  // Read with count 4 and end 9, the start is (9 + 24 - 4) % 24 = slot 5. Were slot 0 read as
  // well, its 99 would become the maximum and change the scaling.
  ValueRing gap{};
  gap[0] = 99;  // outside the values read
  gap[5] = 10;
  gap[6] = 0;
  gap[7] = 20;
  gap[8] = 15;

  // An expected pattern is 0xC0 plus the dots of both levels: levels 2 and 2 give 0xF6, and 2 with
  // a missing right value gives 0xC6. A repeated value has level 3 on two rows, hence 0xFF below a
  // blank cell, and level 1 on one row, hence 0xE4.
  const WidgetsScreenCase cases[] = {
      {"sparkline of zeros sits at level 0", 1, 3,
       [&](Window w) { draw_sparkline(w, 0, 0, 3, zeros, 6, 6, {}); },
       bottom + bottom + bottom + "\n"},
      {"sparkline of one repeated value sits at level 2", 1, 2,
       [&](Window w) { draw_sparkline(w, 0, 0, 2, flat, 4, 4, {}); },
       widgets_test_braille(0xF6) + widgets_test_braille(0xF6) + "\n"},
      {"short sparkline is right-aligned, odd count pads with 0", 1, 4,
       [&](Window w) { draw_sparkline(w, 0, 0, 4, flat, 3, 3, {}); },
       "  " + widgets_test_braille(0xF6) + widgets_test_braille(0xC6) + "\n"},
      {"narrow sparkline shows the oldest values", 1, 2,
       [&](Window w) { draw_sparkline(w, 0, 0, 2, ramp, 8, 8, {}); },
       // values 1..4 of 1..4: levels 0, 1, 2, 3
       widgets_test_braille(0xE0) + widgets_test_braille(0xFE) + "\n"},
      {"sparkline reads the ring from end - count; a zero sits at level 0", 1, 2,
       [&](Window w) { draw_sparkline(w, 0, 0, 2, gap, 4, 9, {}); },
       // 10, 0, 20, 15: levels 0, 0, 3, 1
       widgets_test_braille(0xC0) + widgets_test_braille(0xE7) + "\n"},
      {"sparkline of no values", 1, 2,
       [&](Window w) { draw_sparkline(w, 0, 0, 2, ramp, 0, 0, {}); }, "  \n"},
      {"braille chart of one repeated value on two rows", 2, 2,
       [&](Window w) { draw_braille_chart(w, 0, 0, 2, flat, 4, 4, {}); },
       blank + blank + "\n" + widgets_test_braille(0xFF) + widgets_test_braille(0xFF) + "\n"},
      {"braille chart of one repeated value on one row", 1, 2,
       [&](Window w) { draw_braille_chart(w, 0, 0, 2, flat, 4, 4, {}); },
       widgets_test_braille(0xE4) + widgets_test_braille(0xE4) + "\n"},
      {"braille chart of zeros", 2, 1,
       [&](Window w) { draw_braille_chart(w, 0, 0, 1, zeros, 2, 2, {}); },
       blank + "\n" + bottom + "\n"},
      {"braille chart levels 0 to 7 on two rows", 2, 4,
       [&](Window w) { draw_braille_chart(w, 0, 0, 4, ramp, 8, 8, {}); },
       // upper: (0,1) none; (2,3) none; (4,5) 0x40 | 0x80 0x20; (6,7) 0x46 | 0xB8
       blank + blank + widgets_test_braille(0xE0) + widgets_test_braille(0xFE) + "\n" +
           // lower: (0,1) 0xE0; (2,3) 0xFE; (4,5) full; (6,7) full
           widgets_test_braille(0xE0) + widgets_test_braille(0xFE) + widgets_test_braille(0xFF) +
           widgets_test_braille(0xFF) + "\n"},
      {"braille chart on the last row uses one row", 2, 2,
       [&](Window w) { draw_braille_chart(w, 1, 0, 2, ramp, 4, 4, {}); },
       "  \n" + widgets_test_braille(0xE0) + widgets_test_braille(0xFE) + "\n"},
  };
  widgets_test_run(cases);
}

TEST(TuiWidgets, HourlyClosesOldestFirst) {
  PoolViewFields pool;
  ValueRing closes{};
  // A default-constructed pool has only empty candles.
  EXPECT_EQ(collect_hourly_closes(pool, closes), 0);

  pool.hourly_index = 1;  // newest at slot 1: slot 2 is the oldest
  pool.hourly_candles[2] = {1000, 0, 0, 5, 0};
  pool.hourly_candles[23] = {0, 0, 0, 0, 7};               // open 0 but traded: kept
  pool.hourly_candles[0] = {4'294'967'290, 0, 0, 100, 1};  // close saturates
  pool.hourly_candles[1] = {50, 0, 0, -80, 1};             // close stops at 0
  // The filler makes a close of 0 that was really written differ from a slot left untouched.
  closes.fill(99);
  // Slots are visited as 2 to 23, then 0 and 1, and the empty ones between 2 and 23 leave no gap
  // in the result. The count is asserted first because the entries mean nothing if it is wrong.
  ASSERT_EQ(collect_hourly_closes(pool, closes), 4);
  EXPECT_EQ(closes[0], 1005u);
  EXPECT_EQ(closes[1], 0u);
  EXPECT_EQ(closes[2], 4'294'967'295u);
  EXPECT_EQ(closes[3], 0u);
}

}  // namespace
}  // namespace vmr::tui
