/*
 * Draws each panel into an in-memory screen and compares whole rows, text at given columns and
 * cell styles. State comes either from the filled fixture or from a new localhost state that the
 * test fills itself, and each draw happens while a StateLock is held. Expected rows are mostly
 * padded to the full screen width, so stray characters further along fail the comparison too. The
 * row and column numbers mirror the panels' layout, and a layout change there has to be repeated
 * here.
 */
#include "tui/panels/overview.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using testing::tui_put_pools;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

// `text` padded with blanks to `width` cells.
std::string overview_test_row(std::string text, size_t width) {
  // Also cuts text longer than `width`, so the result is exactly that wide.
  text.resize(width, ' ');
  return text;
}

// Texts at their columns on a blank row `width` cells wide.
std::string overview_test_cells(std::initializer_list<std::pair<size_t, std::string_view>> cells,
                                size_t width) {
  std::string row(width, ' ');
  // Overwrites as many cells as the text has, so the row keeps its width as long as each text ends
  // within it.
  for (const auto& [col, text] : cells) row.replace(col, text.size(), text);
  return row;
}

// The Pools panel of `state` drawn into a fresh rows x cols screen.
Screen overview_test_pools(UiState& ui, int rows, int cols) {
  Screen screen(rows, cols);
  // Held for the draw and released on return. The draw may change the selection and scroll offset
  // in `ui`, which later checks read back.
  StateLock held(*ui.app);
  draw_pools_panel(held, screen.window(), ui);
  return screen;
}

TEST(TuiOverviewPanels, StatsFromTheFixture) {
  const auto state = testing::filled_tui_state();
  Screen screen(24, 40);
  {
    StateLock held(*state);
    draw_stats_panel(held, screen.window(), *state);
  }
  // Rows 0 to 15 in order, with 3 and 5 as the gaps around the TVL line. The 184.00 equals the sum
  // of the three TVLs expected in the Pools tests, 170 + 12 + 2.
  const std::vector<std::string> rows = {" Pools:  4",
                                         "  stable  2",
                                         "  volat   2",
                                         "",
                                         " TVL:    184.00",
                                         "",
                                         " Farms:  2",
                                         " Lots:   2",
                                         " ML:     2",
                                         " Books:  2",
                                         " Gov:    3",
                                         " CL:     2",
                                         " VPools: 3",
                                         " Mig:    2",
                                         "",
                                         " Pool types:"};
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(tui_screen_row(screen, static_cast<int>(r)), overview_test_row(rows[r], 40))
        << "row " << r;
  }
  EXPECT_EQ(cell_at(screen, 1, 2).style, palette_style(PaletteSlot::StablePool));
  EXPECT_EQ(cell_at(screen, 4, 1).style, palette_style(PaletteSlot::Positive));
  // The ratio bar on row 16, its counts after it (20 + 12 < 40).
  EXPECT_EQ(tui_screen_text_at(screen, 16, 22, 8), " S:2 V:2");
  // The counts end on row 13 and the pool types take rows 15 and 16, so the chart's heading
  // follows after one blank row.
  EXPECT_EQ(tui_screen_row(screen, 18), overview_test_row(" Top TVL:", 40));
  // Three bars: the empty pool is left out; the largest first.
  EXPECT_EQ(tui_screen_text_at(screen, 19, 0, 11), " USDT/USDC ");
  EXPECT_EQ(tui_screen_text_at(screen, 20, 0, 11), " SOL/USDC  ");
  // The third bar is only checked for being there; the blank row 22 shows that no fourth one
  // follows.
  EXPECT_NE(tui_screen_row(screen, 21), std::string(40, ' '));
  EXPECT_EQ(tui_screen_row(screen, 22), std::string(40, ' '));
}

TEST(TuiOverviewPanels, StatsOnShortAndNarrowWindows) {
  const auto state = testing::filled_tui_state();
  {
    // The counts stop at the last row; no pool types, no chart.
    Screen screen(9, 40);
    // Rows 6 to 8 take Farms, Lots and ML, and the loop ends when the next row equals the height
    // of 9.
    StateLock held(*state);
    draw_stats_panel(held, screen.window(), *state);
    EXPECT_EQ(tui_screen_row(screen, 8), overview_test_row(" ML:     2", 40));
  }
  {
    // 14 columns: no pool types (15 needed) and no chart (21 needed).
    Screen screen(24, 14);
    StateLock held(*state);
    draw_stats_panel(held, screen.window(), *state);
    // The counts end on row 13. A height of 24 has room for both later blocks, so the width alone
    // keeps them out.
    for (int r = 14; r < 24; ++r) EXPECT_EQ(tui_screen_row(screen, r), std::string(14, ' '));
  }
}

TEST(TuiOverviewPanels, PoolsColumnsByWidth) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;
  {
    const Screen screen = overview_test_pools(ui, 10, 30);
    // Fee needs 31 columns, so 30 leaves only the first two.
    EXPECT_EQ(tui_screen_row(screen, 0), overview_test_cells({{1, "Pair"}, {13, "TVL"}}, 30));
    EXPECT_EQ(tui_screen_row(screen, 1), overview_test_row(">USDT/USDC   170.00", 30));
    EXPECT_EQ(tui_screen_row(screen, 2), overview_test_row(" SOL/USDC    12.00", 30));
    EXPECT_EQ(tui_screen_text_at(screen, 3, 13, 4), "2.00");
    EXPECT_EQ(tui_screen_row(screen, 4), std::string(30, ' '));
    // The summary is too long for the key hint beside it on 30 columns.
    EXPECT_EQ(tui_screen_row(screen, 9), overview_test_row(" 1/3 pools (1 empty hidden)", 30));
    Style selected = palette_style(PaletteSlot::AccentText, PaletteSlot::Accent);
    // Column 29 lies past the last text, so these cells show the row fill: accent for the selected
    // row, secondary for list index 1 and the default background for index 2.
    EXPECT_EQ(cell_at(screen, 1, 29).style, selected);
    EXPECT_EQ(cell_at(screen, 2, 29).style,
              palette_style(PaletteSlot::Text, PaletteSlot::SecondaryBackground));
    EXPECT_EQ(cell_at(screen, 3, 29).style, palette_style(PaletteSlot::Text));
  }
  {
    // The type cell keeps its colour on a row that is not selected.
    const Screen screen = overview_test_pools(ui, 10, 84);
    EXPECT_EQ(cell_at(screen, 2, 33).style,
              palette_style(PaletteSlot::StablePool, PaletteSlot::SecondaryBackground));
    EXPECT_EQ(cell_at(screen, 3, 33).style, palette_style(PaletteSlot::VolatilePool));
    EXPECT_EQ(cell_at(screen, 1, 33).style,
              palette_style(PaletteSlot::AccentText, PaletteSlot::Accent));
  }
}

TEST(TuiOverviewPanels, PoolsAllColumnsAndTheHourlyChart) {
  testing::TuiFilledUi filled;
  const auto& state = filled.state;
  UiState& ui = filled.ui;
  // The largest pool, with three hourly candles for the 24h column.
  testing::PoolFields charted;
  charted.mint0 = testing::TuiFixtureKeys::unknown_mint0();
  // Enough to rank this pool first, which puts it on row 1 and, at index 0, under the selection.
  charted.balance0 = 900'000'000'000;
  charted.fee_bps = 25;
  // One below the threshold for a stable pool, so the Type column reads "volat".
  charted.amp = 1;
  testing::AccountBuilder bytes = testing::pool_account(charted);
  // Three closes are the fewest for which a sparkline is drawn.
  for (size_t slot = 3; slot <= 5; ++slot)
    testing::put_candle(bytes, false, slot,
                        {.open = static_cast<uint32_t>(100 * slot), .volume = 1});
  {
    // This scope releases the lock before overview_test_pools takes its own.
    StateLock held(*state);
    ASSERT_TRUE(pool_map_upsert(held, state->pool_map, testing::fixture_key(0x50), bytes.bytes()));
  }

  const Screen screen = overview_test_pools(ui, 10, 84);
  // 84 is the smallest width at which all eight columns show.
  EXPECT_EQ(tui_screen_row(screen, 0), overview_test_cells({{1, "Pair"},
                                                            {13, "TVL"},
                                                            {25, "Fee"},
                                                            {33, "Type"},
                                                            {40, "Amp"},
                                                            {48, "Bal 0"},
                                                            {62, "Bal 1"},
                                                            {76, "24h"}},
                                                           84));
  // USDT/USDC has moved down to row 2 and has no '>' marker, since the selection stays at index 0.
  EXPECT_EQ(tui_screen_row(screen, 2), overview_test_cells({{1, "USDT/USDC"},
                                                            {13, "170.00"},
                                                            {25, "4bps"},
                                                            {33, "stable"},
                                                            {40, "100"},
                                                            {48, "90.00K"},
                                                            {62, "80.00K"}},
                                                           84));
  EXPECT_EQ(tui_screen_text_at(screen, 1, 25, 15), "25bps   volat  ");
  // The charted pool's sparkline, right-aligned in 7 cells (84 - 77), info colour on the
  // selected row's colour; no candles, no chart.
  const Cell spark = cell_at(screen, 1, 82);
  EXPECT_GE(spark.ch, kBrailleBase);
  EXPECT_EQ(spark.style, palette_style(PaletteSlot::Info, PaletteSlot::Accent));
  EXPECT_EQ(cell_at(screen, 1, 83).ch, U' ');
  EXPECT_EQ(cell_at(screen, 2, 82).ch, U' ');
  // The hint starts at column 84 - 29 = 55 and ends one column short of the edge.
  EXPECT_EQ(tui_screen_row(screen, 9),
            overview_test_row(" 1/4 pools (1 empty hidden)", 55) + "j/k:nav e:empty Enter:detail ");
}

TEST(TuiOverviewPanels, PoolsSelectionScrollAndSummary) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;

  // Selected past the end: pulled back to the last listed pool.
  ui.pools_selected = 50;
  Screen screen = overview_test_pools(ui, 10, 40);
  // Three pools are listed, so the last index is 2, drawn on row 3 below the headers.
  EXPECT_EQ(ui.pools_selected, 2);
  EXPECT_EQ(cell_at(screen, 3, 0).ch, U'>');
  EXPECT_EQ(tui_screen_row(screen, 9), overview_test_row(" 3/3 pools (1 empty hidden)", 40));

  // The empty pool listed on request.
  ui.show_empty_pools = true;
  screen = overview_test_pools(ui, 10, 40);
  // The selection stays at index 2 while the list grows to four. The summary's 10 characters plus
  // 30 are not less than 40, so the key hint is still left out.
  EXPECT_EQ(tui_screen_row(screen, 9), overview_test_row(" 3/4 pools", 40));
  EXPECT_EQ(tui_screen_text_at(screen, 4, 13, 2), "0 ");

  auto many = tui_new_state(Network::Localhost);
  // A new state starts out loading, and the panel would then draw only its loading message.
  many->loading = false;
  tui_put_pools(*many, 120);
  UiState big;
  big.app = many.get();
  screen = overview_test_pools(big, 20, 60);
  // Each list row has to begin with this same label, so 18 matches show that the list fills rows 1
  // to 18.
  const std::string label(mint_label(testing::fixture_key(2)).view());
  for (int r = 1; r <= 18; ++r) {
    EXPECT_EQ(tui_screen_text_at(screen, r, 1, static_cast<int>(label.size())), label) << r;
  }
  // A list that reaches row 18 leaves no summary on the last row.
  EXPECT_EQ(tui_screen_row(screen, 19), std::string(60, ' '));
  EXPECT_EQ(tui_screen_text_at(screen, 1, 13, 6), "120.00");

  // Selecting row 100 scrolls it to the bottom row.
  big.pools_selected = 100;
  screen = overview_test_pools(big, 20, 60);
  // With 18 visible rows, 100 - 18 + 1 = 83, which puts index 100 on row 18. TVLs run from 120.00
  // at index 0 down to 20.00 at index 100.
  EXPECT_EQ(big.pools_scroll, 83);
  EXPECT_EQ(cell_at(screen, 18, 0).ch, U'>');
  EXPECT_EQ(tui_screen_text_at(screen, 18, 13, 5), "20.00");
  // Back above the scroll offset: the offset follows the selection.
  big.pools_selected = 10;
  screen = overview_test_pools(big, 20, 60);
  EXPECT_EQ(big.pools_scroll, 10);
  EXPECT_EQ(cell_at(screen, 1, 0).ch, U'>');

  auto five = tui_new_state(Network::Localhost);
  five->loading = false;
  tui_put_pools(*five, 5);
  UiState small;
  small.app = five.get();
  screen = overview_test_pools(small, 20, 60);
  // Five pools end on row 5, so the summary is drawn, and 10 + 30 < 60 admits the hint at column
  // 31.
  EXPECT_EQ(tui_screen_row(screen, 19),
            overview_test_row(" 1/5 pools", 31) + "j/k:nav e:empty Enter:detail ");
  EXPECT_EQ(cell_at(screen, 19, 1).style, palette_style(PaletteSlot::Dim));
}

TEST(TuiOverviewPanels, PoolsWhileLoading) {
  // `loading` keeps its initial value, so the three pools are not drawn and even the header row
  // stays blank.
  auto state = tui_new_state(Network::Localhost);
  tui_put_pools(*state, 3);
  UiState ui;
  ui.app = state.get();
  const Screen screen = overview_test_pools(ui, 6, 40);
  EXPECT_EQ(tui_screen_row(screen, 0), std::string(40, ' '));
  EXPECT_EQ(tui_screen_row(screen, 1), overview_test_row(" Loading pools...", 40));
  EXPECT_EQ(tui_screen_row(screen, 2), std::string(40, ' '));
}

// A log line written `age` seconds before `now`.
void overview_test_log(AppState& state, int64_t now, int64_t age, uint8_t level,
                       std::string_view text) {
  EventLogEntry& entry = state.event_log.claim();
  // Clears the claimed slot first, so nothing of an earlier line remains behind a shorter text.
  entry = {};
  // A negative age stands for a line without a time, which the panel shows as "--".
  entry.time = age < 0 ? 0 : now - age;
  entry.level = level;
  // The text must fit both the entry's array and this 8-bit length.
  entry.length = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), entry.text.begin());
}

TEST(TuiOverviewPanels, EventsNewestFirstWithAges) {
  constexpr int64_t kNow = 1'700'000'000;
  auto state = tui_new_state(Network::Localhost);
  // Lines are logged oldest first. The panel follows log order, not the times: "Started" has no
  // time and still comes out on top.
  overview_test_log(*state, kNow, 2 * 86400, kLogError, "Failed to load pools");
  overview_test_log(*state, kNow, 47 * 60, kLogWarning, "Slow reply");
  // The raw level 3 is not one of the named levels used here, and it is drawn and counted as an
  // error.
  overview_test_log(*state, kNow, 3 * 60, 3, "Relay refused");
  overview_test_log(*state, kNow, 45, kLogInfo, "Loaded 4 pools");
  overview_test_log(*state, kNow, -1, kLogInfo, "Started");
  overview_test_log(*state, kNow, 0, kLogInfo, "");  // empty lines are skipped

  Screen screen(10, 60);
  {
    StateLock held(*state);
    draw_events_panel(held, screen.window(), *state, kNow);
  }
  // The tally includes the empty line, so it reports three information lines though two are drawn.
  // kLogError and level 3 together make x:2.
  const std::vector<std::string> rows = {" Recent Events    [*:3 !:1 x:2]",
                                         "   --   * Started",
                                         "   now  * Loaded 4 pools",
                                         "   3m ago x Relay refused",
                                         "  47m ago ! Slow reply",
                                         "   2d ago x Failed to load pools",
                                         ""};
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(tui_screen_row(screen, static_cast<int>(r)), overview_test_row(rows[r], 60))
        << "row " << r;
  }
  Style heading = palette_style(PaletteSlot::Text);
  heading.bold = true;
  EXPECT_EQ(cell_at(screen, 0, 1).style, heading);
  EXPECT_EQ(cell_at(screen, 0, 20).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 2, 3).style, palette_style(PaletteSlot::Dim));
  // The mark's column follows the age text: 8 after the six characters of "  now ", 10 after the
  // eight of "  3m ago".
  EXPECT_EQ(cell_at(screen, 2, 8).style, palette_style(PaletteSlot::Info));
  EXPECT_EQ(cell_at(screen, 4, 10).style, palette_style(PaletteSlot::Warning));
  EXPECT_EQ(cell_at(screen, 3, 10).style, palette_style(PaletteSlot::Negative));
  // Alternate rows by the visited slot: the skipped empty line was visit 0, so "Started" is odd.
  EXPECT_EQ(cell_at(screen, 1, 10).style,
            palette_style(PaletteSlot::Text, PaletteSlot::SecondaryBackground));
  EXPECT_EQ(cell_at(screen, 2, 10).style, palette_style(PaletteSlot::Text));

  // A short window visits as many slots as it has rows for.
  Screen short_screen(4, 60);
  {
    // Four rows allow 4 - 0 - 2 = 2 visits. The first meets the empty line and the second draws
    // "Started", so row 2 stays blank.
    StateLock held(*state);
    draw_events_panel(held, short_screen.window(), *state, kNow);
  }
  EXPECT_EQ(tui_screen_row(short_screen, 1), overview_test_row("   --   * Started", 60));
  EXPECT_EQ(tui_screen_row(short_screen, 2), std::string(60, ' '));
}

TEST(TuiOverviewPanels, EventsErrorEmptyLogAndNarrowWindow) {
  constexpr int64_t kNow = 1'700'000'000;
  auto state = tui_new_state(Network::Localhost);
  // A stored error takes row 0 and moves the heading down to row 2.
  state->pubsub_error.assign("connection refused");
  Screen screen(5, 40);
  {
    StateLock held(*state);
    draw_events_panel(held, screen.window(), *state, kNow);
  }
  EXPECT_EQ(tui_screen_row(screen, 0), overview_test_row(" Last Error: connection refused", 40));
  EXPECT_EQ(cell_at(screen, 0, 14).style, palette_style(PaletteSlot::Negative));
  EXPECT_EQ(tui_screen_row(screen, 2), overview_test_row(" Recent Events", 40));
  // The message itself begins with a blank and is drawn from column 1, hence the two blanks.
  EXPECT_EQ(tui_screen_row(screen, 3), overview_test_row("  No events yet.", 40));

  // Below 41 columns the level counts are left out.
  overview_test_log(*state, kNow, 10, kLogInfo, "x");
  // Starts from a fresh screen, because the panel draws into a cleared window and would leave the
  // old message in place.
  screen = Screen(5, 40);
  {
    StateLock held(*state);
    draw_events_panel(held, screen.window(), *state, kNow);
  }
  EXPECT_EQ(tui_screen_row(screen, 2), overview_test_row(" Recent Events", 40));
}

TEST(TuiOverviewPanels, EventAgeTexts) {
  constexpr int64_t kNow = 1'700'000'000;
  struct Case {
    int64_t time;
    std::string_view text;
  };
  // The 3600 case is already an hour, and 400 days widens the text to nine characters. LLONG_MIN /
  // 2 subtracts without overflow, but its 14-digit day count does not fit in 12 characters;
  // LLONG_MIN overflows the subtraction. Both end in the same fallback.
  const Case cases[] = {
      {0, "  --  "},
      {kNow - 45, "  now "},
      {kNow + 100, "  now "},
      {kNow - 180, "  3m ago"},
      {kNow - 2820, " 47m ago"},
      {kNow - 3600, "  1h ago"},
      {kNow - 2 * 86400, "  2d ago"},
      {kNow - 400 * 86400, " 400d ago"},
      {LLONG_MIN / 2, " ??d  "},
      {LLONG_MIN, " ??d  "},
  };
  for (const Case& c : cases) {
    // The returned text may view this buffer, so it is compared before the buffer goes out of
    // scope.
    std::array<char, 12> buffer{};
    EXPECT_EQ(event_age_text(buffer, c.time, kNow), c.text) << c.time;
  }
}

}  // namespace
}  // namespace vmr::tui
