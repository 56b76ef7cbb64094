/*
 * Draws the DeFi panel and the quad view into off-screen screens and compares their text rows and
 * single cell styles with what is expected. A test starts from the filled fixture state, may
 * replace its lists under a StateLock, then draws through defi_test_draw, which takes that lock
 * itself; the edits therefore sit in inner scopes that end before the draw. Expected rows are put
 * together from column positions, with bars and gauges drawn alone by the same widget functions,
 * so the tests pin down layout, values and thresholds and not the look of a widget. Where
 * remaining time matters, a StateClock sets the present to kDefiTestNow.
 */
#include "tui/panels/defi_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/account_fixtures.hpp"
#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/panels/farms_ml_panels.hpp"
#include "tui/panels/orderbook_view.hpp"
#include "tui/panels/panel.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using testing::tui_expect_screen_rows;
using testing::tui_row_cells;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

// After the fixture lotteries' end times.
constexpr int64_t kDefiTestNow = 1'765'000'000;

// Each call draws on a fresh screen, so no cell of an earlier draw can satisfy a later check. The
// lock lasts for this function alone: a caller must have released its own, and the returned screen
// can be read without any.
Screen defi_test_draw(testing::TuiFilledUi& filled, uint8_t tab, int rows, int cols) {
  Screen screen(rows, cols);
  StateLock held(*filled.state);
  draw_defi_panel(held, screen.window(), *filled.state, tab, filled.ui);
  return screen;
}

// What a ratio bar or a gauge drawn alone shows from `col` on, trailing blanks dropped.
std::string defi_test_ratio_bar(int col, uint16_t width, double pct, int cols) {
  // The bar is drawn at the same column and on the same screen width as in the panel, because the
  // room to its right can decide how it is drawn. Cutting the row at `col` works since the row
  // text holds one byte per cell.
  Screen screen(1, cols);
  draw_ratio_bar(screen.window(), 0, col, width, pct, 100 - pct,
                 palette_colour(PaletteSlot::Positive), palette_colour(PaletteSlot::Negative));
  std::string row = tui_screen_row(screen, 0).substr(static_cast<size_t>(col));
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the result is empty. The two helpers below rely on the same step.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}
std::string defi_test_gauge(uint16_t width, double pct, bool show_percent) {
  // The screen is eight cells wider than the gauge, so a label that ran past the given width would
  // show in the compared text and not be cut off.
  Screen screen(1, width + 8);
  draw_gauge(screen.window(), 0, 0, width, pct,
             {.show_percent = show_percent, .mode = GaugeMode::Health});
  std::string row = tui_screen_row(screen, 0);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// `text` with its trailing blanks dropped.
std::string defi_test_trim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A filled state whose lists of one kind are replaced.
GovProposal defi_test_proposal(const testing::GovFields& fields) {
  // The fields go through account bytes and the real parser, so the panel is fed what a loaded
  // account would give. They must form an account the parser accepts, because the result is
  // dereferenced at once.
  return *parse_gov_proposal_account(testing::gov_proposal_account(fields).bytes());
}
// Works as the proposal helper does: encode, parse, dereference. LotteryOpenness uses it without
// any screen.
LotteryAccountExt defi_test_lottery(const testing::LotteryExtFields& fields) {
  return *parse_lottery_account_ext(testing::lottery_ext_account(fields).bytes());
}

// Tabs 0 to 7 are drawn again with higher bits set and must give equal screens. For tab 5 the
// other values are 13 (binary 1101) and 253 (0xF8 | 5), both ending in 101. The clock is set
// because the lottery view shows remaining time, and two draws in different seconds could differ.
TEST(TuiDefiPanel, SubTabIsTakenByItsLowThreeBits) {
  testing::TuiFilledUi filled;
  StateClock clock(*filled.state, kDefiTestNow);
  for (uint8_t tab = 0; tab < 8; ++tab) {
    SCOPED_TRACE(static_cast<int>(tab));
    const Screen low = defi_test_draw(filled, tab, 16, 90);
    EXPECT_EQ(defi_test_draw(filled, static_cast<uint8_t>(tab + 8), 16, 90), low);
    EXPECT_EQ(defi_test_draw(filled, static_cast<uint8_t>(tab | 0xF8), 16, 90), low);
  }
  // The borrowed views draw what their own drawers draw.
  Screen farms(16, 90), brains(16, 90), books(16, 90);
  {
    // The three borrowed drawers need a held lock. The scope ends before the comparisons, where
    // defi_test_draw locks the same state again.
    StateLock held(*filled.state);
    draw_farms_panel(held, farms.window(), *filled.state);
    draw_brain_panel(held, brains.window(), *filled.state);
    draw_orderbook_view(held, books.window(), *filled.state);
  }
  EXPECT_EQ(defi_test_draw(filled, 0, 16, 90), farms);
  EXPECT_EQ(defi_test_draw(filled, 2, 16, 90), brains);
  EXPECT_EQ(defi_test_draw(filled, 3, 16, 90), books);
  EXPECT_EQ(tui_screen_text_at(defi_test_draw(filled, 7, 16, 90), 0, 0, 14), " 2 migrations ");
}

// Every list view must explain itself when it has nothing to list, without headings or counts.
// Virtual pools have two empty cases, told apart by the loaded flag: no global account at all, and
// an account without slots.
TEST(TuiDefiPanel, EmptyListsShowOnlyTheirHints) {
  testing::TuiFilledUi empty;
  {
    StateLock held(*empty.state);
    empty.state->proposals.clear();
    empty.state->cl_pools.clear();
    empty.state->cl_positions.clear();
    empty.state->lotteries.clear();
    // The virtual pools are not a list to clear; dropping the loaded flag is what makes the view
    // report a missing global account.
    empty.state->vpools.loaded = false;
  }
  tui_expect_screen_rows(
      defi_test_draw(empty, 1, 8, 70),
      {"", " No proposals found on-chain", "", " Proposals require LP tokens (0.1% min)",
       " Types: Fee, Amp, Admin Fee, Pause, Authority"});
  tui_expect_screen_rows(defi_test_draw(empty, 4, 8, 70),
                         {"", " No CL pools found on-chain", "",
                          " Liquidity in tick ranges; 5-min protection against JIT liquidity"});
  tui_expect_screen_rows(
      defi_test_draw(empty, 5, 8, 70),
      {"", " No lotteries found on-chain", "", " LP-based lottery with on-chain randomness"});
  tui_expect_screen_rows(defi_test_draw(empty, 6, 8, 70), {" No virtual pool global state found"});
  EXPECT_EQ(cell_at(defi_test_draw(empty, 1, 8, 70), 1, 1).style, palette_style(PaletteSlot::Dim));
  // A loaded global account without slots.
  {
    StateLock held(*empty.state);
    empty.state->vpools.loaded = true;
    empty.state->vpools.slot_count = 0;
  }
  // The totals still read 3, 1 and 1 although slot_count is 0: they come from other fields of the
  // global account, and slot_count bears on the list alone. The hint takes the place of the column
  // headings.
  tui_expect_screen_rows(defi_test_draw(empty, 6, 8, 70),
                         {" Slots: 3  Active: 1  Graduated: 1",
                          " Fees: 0.0050 SOL  Volume: 0.9000 SOL", "", " No active virtual pools"});
}

// Three proposals in three states. A quorum row follows the one still in voting; the passed and
// the executed one take a single row each, which is why they stand on rows 5 and 6.
TEST(TuiDefiPanel, GovernanceViewOfTheFixture) {
  testing::TuiFilledUi filled;
  const Screen screen = defi_test_draw(filled, 1, 10, 60);
  // 60 columns: 20-cell bars, no percent label (20 + 41 >= 60); a full quorum gauge (10% voted).
  const std::string bar = defi_test_ratio_bar(36, 20, 60, 60);
  tui_expect_screen_rows(
      screen, {" 3 proposal(s)", "",
               defi_test_trim(
                   tui_row_cells({{0, " Type"}, {14, "Value"}, {24, "Status"}, {36, "Votes"}}, 60)),
               defi_test_trim(
                   tui_row_cells({{0, " Fee Change"}, {14, "30"}, {24, "Voting"}, {36, bar}}, 60)),
               "  Quorum:  " + defi_test_gauge(12, 100, true),
               defi_test_trim(
                   tui_row_cells({{0, " Amp Change"}, {14, "30"}, {24, "Passed"}, {36, bar}}, 60)),
               defi_test_trim(tui_row_cells(
                   {{0, " Pause/Unpause"}, {14, "30"}, {24, "Executed"}, {36, bar}}, 60))});
  // Stripes go by proposal and not by screen row. The first two proposals are on rows 3 and 5,
  // both odd, yet only the second has the striped background; the quorum row between them does not
  // count.
  EXPECT_EQ(cell_at(screen, 3, 1).style, palette_style(PaletteSlot::Text));
  EXPECT_EQ(cell_at(screen, 5, 1).style,
            palette_style(PaletteSlot::Text, PaletteSlot::SecondaryBackground));
  EXPECT_EQ(cell_at(screen, 3, 24).style, palette_style(PaletteSlot::Info));
  // The status has a style of its own without the stripe's background, even on the striped row.
  EXPECT_EQ(cell_at(screen, 5, 24).style, palette_style(PaletteSlot::Positive));
  EXPECT_EQ(cell_at(screen, 6, 24).style, palette_style(PaletteSlot::Highlight));
}

// One proposal has no votes, which leaves no total to divide by, and the other has type and status
// bytes the panel has no name for. Both must still give a full row.
TEST(TuiDefiPanel, ProposalRowsWithoutVotesOrKnownBytes) {
  testing::TuiFilledUi filled;
  {
    StateLock held(*filled.state);
    filled.state->proposals.clear();
    testing::GovFields none;
    none.votes_for = 0;
    none.votes_against = 0;
    none.value = 12345;
    filled.state->proposals.push(testing::fixture_key(0x70), defi_test_proposal(none));
    // Only type and status are changed here, so value 30 and the 60 percent vote share of the
    // fixture remain and show that unknown bytes do not disturb the other columns.
    testing::GovFields odd;
    odd.proposal_type = 9;
    odd.status = 7;
    filled.state->proposals.push(testing::fixture_key(0x71), defi_test_proposal(odd));
  }
  // 70 columns: 20-cell bars and the percent after them.
  Screen screen = defi_test_draw(filled, 1, 10, 70);
  EXPECT_EQ(defi_test_trim(tui_screen_row(screen, 3)),
            defi_test_trim(tui_row_cells({{0, " Fee Change"},
                                          {14, "12345"},
                                          {24, "Voting"},
                                          {36, defi_test_ratio_bar(36, 20, 0, 70)},
                                          {56, " 0%"}},
                                         70)));
  // Both sides of a ratio bar read as '#' in the row text, so the text cannot tell 0 percent from
  // 60. The colour of the first cell does: with no votes in favour it already belongs to the side
  // against.
  EXPECT_EQ(tui_screen_text_at(screen, 3, 36, 1), "#");
  EXPECT_EQ(cell_at(screen, 3, 36).style.fg, palette_colour(PaletteSlot::Negative));
  // Column 57 is the digit of " 0%", which starts at 56 right after the 20 cells from 36 on. The
  // label keeps the positive colour even at zero.
  EXPECT_EQ(cell_at(screen, 3, 57).style, palette_style(PaletteSlot::Positive));
  // No votes cast: an empty quorum gauge.
  EXPECT_EQ(defi_test_trim(tui_screen_row(screen, 4)),
            "  Quorum:  " + defi_test_gauge(12, 0, true));
  EXPECT_EQ(defi_test_trim(tui_screen_row(screen, 5)),
            defi_test_trim(tui_row_cells({{0, " Unknown"},
                                          {14, "30"},
                                          {24, "Unknown"},
                                          {36, defi_test_ratio_bar(36, 20, 60, 70)},
                                          {56, " 60%"}},
                                         70)));
  // An unknown status is dimmed, while its row is otherwise drawn like any other.
  EXPECT_EQ(cell_at(screen, 5, 24).style, palette_style(PaletteSlot::Dim));
  // The quorum row only above the last row: with 5 rows it would be row 4, the last, and is left
  // out.
  screen = defi_test_draw(filled, 1, 5, 70);
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 11), " Fee Change");
  EXPECT_EQ(tui_screen_row(screen, 4), std::string(70, ' '));
}

// Checks the widths where the governance view changes its shape: the loss of the quorum row and
// the growth of the vote bar.
TEST(TuiDefiPanel, GovernanceAtNarrowWidths) {
  testing::TuiFilledUi filled;
  // Counts the '#' cells from column 36 on, which is the bar's full length since both of its sides
  // are drawn that way. The screen must be at least 36 columns wide.
  const auto filled_cells = [](const Screen& screen, int row) {
    const std::string text = tui_screen_row(screen, row);
    return std::count(text.begin() + 36, text.end(), '#');
  };
  // Under 21 columns: no quorum rows, the proposals one per row.
  Screen screen = defi_test_draw(filled, 1, 10, 20);
  EXPECT_EQ(tui_screen_text_at(screen, 4, 0, 11), " Amp Change");
  // Up to 44 columns 8-cell bars (without a label), from 46 on W - 37.
  for (const auto& [width, cells] : std::vector<std::pair<int, long>>{{44, 8}, {45, 8}, {46, 9}}) {
    screen = defi_test_draw(filled, 1, 10, width);
    EXPECT_EQ(filled_cells(screen, 3), cells) << width;
    EXPECT_EQ(tui_screen_text_at(screen, 4, 0, 9), "  Quorum:") << width;
  }
}

// Walks through the lottery states in one list. Claimed goes before drawn, drawn goes before the
// end time, and what is neither is active or ended by the clock.
TEST(TuiDefiPanel, LotteryStatusesAndTimes) {
  testing::TuiFilledUi filled;
  StateClock clock(*filled.state, kDefiTestNow);
  {
    StateLock held(*filled.state);
    filled.state->lotteries.clear();
    // All entries are pushed under the same key and still give eight rows, so the view does not
    // merge by address. A price of 1,500,000,000 shows as 1.50 and 2,000,000,000,000 locked as
    // 2,000.00, both with nine decimals.
    const auto add = [&](int64_t end, bool drawn, bool claimed) {
      testing::LotteryExtFields f;
      f.end_time = end;
      f.drawn = drawn;
      f.claimed = claimed;
      f.ticket_price = 1'500'000'000;
      f.total_lp_locked = 2'000'000'000'000;
      filled.state->lotteries.push(testing::fixture_key(0x70), defi_test_lottery(f));
    };
    // The five extra seconds show that the time is cut to whole units: 172,805 seconds are still
    // "2d".
    add(kDefiTestNow + 2 * 86'400 + 5, false, false);  // 2 days
    add(kDefiTestNow + 5 * 3'600 + 5, false, false);   // 5 hours
    add(kDefiTestNow + 1'800, false, false);           // 30 minutes
    add(kDefiTestNow + 4 * 86'400, false, false);      // past the three-day window
    add(kDefiTestNow - 1, false, false);               // ended, not drawn
    // An end time of 0 lies before the present and is listed as ended, with no time shown.
    add(0, false, false);                              // no end time
    // The end is still ahead, but the draw has taken place, so the row says "Drawn" and leaves
    // time and gauge empty.
    add(kDefiTestNow + 600, true, false);              // drawn early
    add(kDefiTestNow - 1, true, true);                 // claimed
  }
  const Screen screen = defi_test_draw(filled, 5, 14, 80);
  const std::string pool = to_base58(testing::fixture_key(1)).substr(0, 12);
  // The time and gauge default to empty text, as expected for rows that are no longer open.
  const auto row = [&](std::string_view status, std::string time = {}, std::string gauge = {}) {
    return defi_test_trim(tui_row_cells({{1, pool},
                                         {15, "1.50"},
                                         {27, "9"},
                                         {37, "2,000.00"},
                                         {52, std::string(status)},
                                         {62, time},
                                         {68, gauge}},
                                        80));
  };
  const auto gauge = [](double pct) { return defi_test_gauge(10, pct, false); };
  // The counts add up to 8 as 4 active, 2 drawn and 2 ended ones that the title does not mention;
  // the claimed lottery counts as drawn. The gauge shows how much of the last three days (259,200
  // seconds) has passed: with 172,805 left it is 86,395 / 2,592, about 33 percent. Four days left
  // would be negative, so the gauge stays at 0.
  tui_expect_screen_rows(screen, {" 8 lottery(ies)  (4 active, 2 drawn)", "",
                                  defi_test_trim(tui_row_cells({{0, " Pool"},
                                                                {15, "Price"},
                                                                {27, "Tickets"},
                                                                {37, "LP Locked"},
                                                                {52, "Status"},
                                                                {62, "Time"}},
                                                               80)),
                                  row("Active", "2d", gauge((259'200.0 - 172'805) / 2'592)),
                                  row("Active", "5h", gauge((259'200.0 - 18'005) / 2'592)),
                                  row("Active", "30m", gauge((259'200.0 - 1'800) / 2'592)),
                                  row("Active", "4d", gauge(0)), row("Ended"), row("Ended"),
                                  row("Drawn"), row("Claimed")});
  EXPECT_EQ(cell_at(screen, 3, 62).style, palette_style(PaletteSlot::Info));
  EXPECT_EQ(cell_at(screen, 7, 52).style, palette_style(PaletteSlot::Warning));
  EXPECT_EQ(cell_at(screen, 9, 52).style, palette_style(PaletteSlot::Highlight));
  EXPECT_EQ(cell_at(screen, 10, 52).style, palette_style(PaletteSlot::Dim));
  // 78 columns: the time without its gauge; 66: neither, nor the heading.
  EXPECT_EQ(defi_test_trim(tui_screen_row(defi_test_draw(filled, 5, 14, 78), 3)),
            defi_test_trim(row("Active", "2d").substr(0, 78)));
  EXPECT_EQ(tui_screen_text_at(defi_test_draw(filled, 5, 14, 66), 2, 52, 14), "Status        ");
}

// Open means not drawn and an end strictly after the present. At the very second of the end the
// lottery is closed already, and a negative end time counts as past.
TEST(TuiDefiPanel, LotteryOpenness) {
  testing::LotteryExtFields f;
  f.end_time = kDefiTestNow + 1;
  EXPECT_TRUE(is_lottery_open(defi_test_lottery(f), kDefiTestNow));
  f.end_time = kDefiTestNow;
  EXPECT_FALSE(is_lottery_open(defi_test_lottery(f), kDefiTestNow));
  f.end_time = kDefiTestNow + 100;
  f.drawn = 1;
  EXPECT_FALSE(is_lottery_open(defi_test_lottery(f), kDefiTestNow));
  f.drawn = 0;
  f.end_time = -5;
  EXPECT_FALSE(is_lottery_open(defi_test_lottery(f), kDefiTestNow));
}

// Pools come first and positions below them, with a blank row between the blocks. The position of
// zero liquidity is listed like the other, with its range state and bar.
TEST(TuiDefiPanel, ConcentratedLiquidityOfTheFixture) {
  testing::TuiFilledUi filled;
  const Screen screen = defi_test_draw(filled, 4, 14, 80);
  const std::string wallet = to_base58(testing::TuiFixtureKeys::wallet()).substr(0, 12);
  const std::string sol_pool = to_base58(testing::TuiFixtureKeys::pool_sol_usdc()).substr(0, 12);
  const std::string usdt_pool = to_base58(testing::TuiFixtureKeys::pool_usdt_usdc()).substr(0, 12);
  // Both positions are in range of their pools (ticks 50 and -20); the first range covers pool
  // ticks -100..100 of -100..200: 9 of 14 cells.
  const std::string bar = "#########-----";
  tui_expect_screen_rows(
      screen,
      {" 2 CL pool(s)", "",
       defi_test_trim(
           tui_row_cells({{0, " Pool"}, {16, "Tick"}, {28, "Liquidity"}, {46, "Price"}}, 80)),
       defi_test_trim(
           tui_row_cells({{1, sol_pool}, {16, "50"}, {28, "777"}, {46, "1.000000"}}, 80)),
       defi_test_trim(
           tui_row_cells({{1, usdt_pool}, {16, "-20"}, {28, "777"}, {46, "1.000000"}}, 80)),
       "", " 2 position(s)", "",
       defi_test_trim(
           tui_row_cells({{0, " Owner"}, {16, "Range"}, {32, "Liquidity"}, {48, "Fees Owed"}}, 80)),
       tui_row_cells(
           {{1, wallet}, {16, "[-100,100]"}, {32, "888"}, {48, "15"}, {58, " IN "}, {63, bar}}, 80)
           .substr(0, 77),
       tui_row_cells(
           {{1, wallet}, {16, "[-100,100]"}, {32, "0"}, {48, "15"}, {58, " IN "}, {63, bar}}, 80)
           .substr(0, 77)});
  // The range label is bold, so its style is built by hand from the palette's.
  Style in = palette_style(PaletteSlot::Positive);
  in.bold = true;
  EXPECT_EQ(cell_at(screen, 9, 59).style, in);
  EXPECT_EQ(cell_at(screen, 9, 48).style, palette_style(PaletteSlot::Positive));
  // Column 63 is the bar's first cell and 76 its last: the covered part has the positive colour,
  // the rest a border colour.
  EXPECT_EQ(cell_at(screen, 9, 63).style, palette_style(PaletteSlot::Positive));
  EXPECT_EQ(cell_at(screen, 9, 76).style, palette_style(PaletteSlot::SecondBorder));
}

// Covers positions whose pool is absent or has an empty range, and ranges that lie outside or
// reach beyond the pool's. The bar needs a pool range above zero to divide by and must stay within
// its 14 cells.
TEST(TuiDefiPanel, PositionsWithoutPoolsAndRangeBarEdges) {
  testing::TuiFilledUi filled;
  {
    StateLock held(*filled.state);
    AppState& s = *filled.state;
    s.cl_pools.clear();
    testing::ClPoolFields inverted;
    // Lower and upper tick are equal, so the range has no width. The current tick 10 still lies
    // within the first position's 0 to 20, so that row can say IN.
    inverted.tick_lower = 10;
    inverted.tick_upper = 10;
    inverted.current_tick = 10;
    s.cl_pools.push(testing::fixture_key(0x71),
                    *parse_cl_pool_account(testing::cl_pool_account(inverted).bytes()));
    testing::ClPoolFields wide;  // -100..200, current 50
    s.cl_pools.push(testing::fixture_key(0x72),
                    *parse_cl_pool_account(testing::cl_pool_account(wide).bytes()));
    s.cl_positions.clear();
    // The same amount is owed in both tokens, and the panel shows their sum; the largest value in
    // each therefore tests the sum's overflow. The pool key links a position to one of the two
    // pools above.
    const auto add = [&](uint8_t pool, int16_t lower, int16_t upper, uint64_t owed) {
      testing::ClPositionFields f;
      f.cl_pool = testing::fixture_key(pool);
      f.tick_lower = lower;
      f.tick_upper = upper;
      f.tokens_owed_0 = owed;
      f.tokens_owed_1 = owed;
      s.cl_positions.push(testing::fixture_key(0x73),
                          *parse_cl_position_account(testing::cl_position_account(f).bytes()));
    };
    add(0x7E, -5, 5, 0);              // its pool is not loaded
    add(0x71, 0, 20, 0);              // the pool's range is empty
    add(0x72, 300, 400, UINT64_MAX);  // above the pool's range: out, one cell at the top
    add(0x72, -1000, 1000, 1);        // wider than the pool: every cell
  }
  // Two pool rows, the positions' title on row 6 and four positions from row 9.
  const Screen screen = defi_test_draw(filled, 4, 14, 80);
  EXPECT_EQ(tui_screen_text_at(screen, 0, 0, 13), " 2 CL pool(s)");
  EXPECT_EQ(tui_screen_text_at(screen, 6, 0, 14), " 4 position(s)");
  // Its pool not loaded: nothing from column 58 on; no fees, in normal text.
  EXPECT_EQ(tui_screen_text_at(screen, 9, 48, 32), "0" + std::string(31, ' '));
  EXPECT_EQ(cell_at(screen, 9, 48).style, palette_style(PaletteSlot::Text));
  // An empty pool range: in or out, but no bar.
  EXPECT_EQ(tui_screen_text_at(screen, 10, 58, 22), " IN " + std::string(18, ' '));
  // The saturated fee sum (20 digits fill the buffer, and run under the in/out column and up to
  // the bar); above the pool's range: the top cell.
  EXPECT_EQ(tui_screen_text_at(screen, 11, 48, 10), "1844674407");
  EXPECT_EQ(cell_at(screen, 11, 48).style, palette_style(PaletteSlot::Positive));
  // The sum stays at 18446744073709551615 and starts at column 48. The label covers columns 58 to
  // 61 and the bar starts at 63, so only column 62 still shows a digit between them: the
  // fifteenth, a 5. The label and the bar must be drawn after the fees.
  EXPECT_EQ(tui_screen_text_at(screen, 11, 58, 19), " OUT5-------------#");
  // A bar of a position out of range has its covered cell dimmed and not in the positive colour.
  EXPECT_EQ(cell_at(screen, 11, 76).style, palette_style(PaletteSlot::Dim));
  // Wider than the pool: clamped to it, every cell.
  EXPECT_EQ(tui_screen_text_at(screen, 12, 58, 19), " IN  ##############");

  // No pools at all: the positions block from row 1.
  {
    StateLock held(*filled.state);
    filled.state->cl_pools.clear();
  }
  const Screen only = defi_test_draw(filled, 4, 12, 80);
  EXPECT_EQ(tui_screen_row(only, 0), std::string(80, ' '));
  EXPECT_EQ(tui_screen_text_at(only, 1, 0, 14), " 4 position(s)");
  EXPECT_EQ(tui_screen_text_at(only, 3, 0, 6), " Owner");
  EXPECT_EQ(tui_screen_text_at(only, 4, 16, 10), "[-5,5]    ");
}

// Checks the totals, the rows and the progress column, then which slots take a row. The expected
// gauge and target come from the same compute functions on the fixture's slots.
TEST(TuiDefiPanel, VirtualPoolsOfTheFixture) {
  testing::TuiFilledUi filled;
  // Copies taken under the lock, so the expected rows can be built after it is released and the
  // later edits do not change them.
  VpoolSlot active, graduated, unnamed;
  {
    StateLock held(*filled.state);
    active = filled.state->vpools.slots[0].slot;
    graduated = filled.state->vpools.slots[1].slot;
    unnamed = filled.state->vpools.slots[2].slot;
  }
  // Raised and target amounts are divided by 1e9 and rounded to whole SOL, as in "30/85" for
  // thirty of eighty-five.
  const auto progress = [](const VpoolSlot& slot) {
    char buf[32];
    const auto n = std::snprintf(buf, sizeof buf, "%.0f/%.0f", slot.sol_raised / 1e9,
                                 compute_vpool_graduation_target(slot) / 1e9);
    return std::string(buf, static_cast<size_t>(n));
  };
  const auto row = [&](std::string_view symbol, std::string_view status, const VpoolSlot& slot) {
    return defi_test_trim(
        tui_row_cells({{1, std::string(symbol)},
                       {12, "0.001251"},
                       {24, "30.00 SOL"},
                       {40, std::string(status)},
                       {52, defi_test_gauge(20, compute_vpool_progress_pct(slot), true)},
                       {73, progress(slot)}},
                      80));
  };
  const Screen screen = defi_test_draw(filled, 6, 10, 80);
  tui_expect_screen_rows(
      screen,
      {" Slots: 3  Active: 1  Graduated: 1", " Fees: 0.0050 SOL  Volume: 0.9000 SOL", "",
       defi_test_trim(tui_row_cells(
           {{0, " Token"}, {12, "Price"}, {24, "Raised"}, {40, "Status"}, {52, "Progress"}}, 80)),
       row("TEST", "Bond", active), row("GRAD", "Grad", graduated),
       row("(unnamed)", "Bond", unnamed)});
  EXPECT_EQ(cell_at(screen, 5, 1).style,
            palette_style(PaletteSlot::Text, PaletteSlot::SecondaryBackground));
  EXPECT_EQ(cell_at(screen, 5, 40).style, palette_style(PaletteSlot::Positive));
  EXPECT_EQ(cell_at(screen, 4, 40).style, palette_style(PaletteSlot::Info));

  // A slot that is not present takes no row and no stripe; none present leaves the heading.
  {
    StateLock held(*filled.state);
    filled.state->vpools.slots[0].present = false;
  }
  Screen skipped = defi_test_draw(filled, 6, 10, 80);
  // The second slot moves up to row 4 and loses its stripe: rows and stripes count the slots drawn
  // and not their place in the array.
  EXPECT_EQ(tui_screen_text_at(skipped, 4, 0, 5), " GRAD");
  EXPECT_EQ(cell_at(skipped, 4, 1).style, palette_style(PaletteSlot::Text));
  {
    StateLock held(*filled.state);
    for (auto& slot : filled.state->vpools.slots) slot.present = false;
  }
  skipped = defi_test_draw(filled, 6, 10, 80);
  // With slots in the account but none present, the headings stay and no hint is shown, unlike the
  // case of slot_count 0.
  EXPECT_EQ(tui_screen_text_at(skipped, 3, 0, 6), " Token");
  EXPECT_EQ(tui_screen_row(skipped, 4), std::string(80, ' '));
  // Up to 75 columns no raised/target text after the gauge.
  {
    StateLock held(*filled.state);
    filled.state->vpools.slots[0].present = true;
  }
  const Screen narrow = defi_test_draw(filled, 6, 10, 75);
  // The slash between raised and target is the only one in a slot's row, so searching for it tells
  // whether that text was drawn. One more column, 76, brings it back.
  EXPECT_EQ(tui_screen_row(narrow, 4).find('/'), std::string::npos);
  EXPECT_NE(tui_screen_row(defi_test_draw(filled, 6, 10, 76), 4).find('/'), std::string::npos);
}

// Draws the whole panel through draw_panel, where the DeFi views share the window in a grid of two
// by two. It checks that each view adapts to its box and not to the screen.
TEST(TuiDefiPanel, QuadViewOnOneHundredByTwenty) {
  testing::TuiFilledUi filled;
  StateClock clock(*filled.state, kDefiTestNow);
  // With tab 4 current, the first box is CL and the other three are tabs 0, 1 and 2: Farm, Gov and
  // ML.
  filled.ui.defi_tab = 4;
  Screen screen(20, 100);
  {
    StateLock held(*filled.state);
    draw_panel(held, filled.ui, screen.window(), PanelKind::DeFi);
  }
  // The current view (CL) and the next three in sub-tab order, each in a box of the grid: the CL
  // pool rows and all but one position make no room at nine rows; the quorum row fits.
  // clang-format off
  const std::vector<std::string> rows = {
      " f:Farm g:Gov m:ML o:Book c:CL l:Lot v:VP i:Mig",
      "+- CL --------------------------------------------+- Farm -----------------------------------------+",
      "| 2 CL pool(s)                                    | 2 farm(s) loaded                               |",
      "|                                                 |                                                |",
      "| Pool           Tick        Liquidity         Pri| Pool           Staked          Rate/s          |",
      "|                                                 | AjKZcN4U9wmd   0.0050          1000            |",
      "| 2 position(s)                                   | Aw5T3GTVvqfJ   0.0050          1000            |",
      "|                                                 |                                                |",
      "| Owner          Range           Liquidity       F| Reward Rates:                                  |",
      "| H5hM4fqRjygv   [-100,100]      888             1| AjKZcN4U  ######################## 1000        |",
      "|                                                 | Aw5T3GTV  ######################## 1000        |",
      "+- Gov -------------------------------------------+- ML -------------------------------------------+",
      "| 3 proposal(s)                                   | Brain D2ZcUbtp..  Pool AjKZcN4U..              |",
      "|                                                 |   Status: ON    Type: Stable                   |",
      "| Type         Value     Status      Votes        |   Obs: 150/200   ############----   Trains: 12 |",
      "| Fee Change   30        Voting      ############ |   Last: AMP+  State: [===] (P/V/T)             |",
      "|  Quorum:  #######100%                           |   Fee: 1-100bps  Amp: 10-1000                  |",
      "| Amp Change   30        Passed      ############ |                                                |",
      "| Pause/Unpause30        Executed    ############ |   EMA: Price v  Vol ^  TVL ^                   |",
      "+-------------------------------------------------+------------------------------------------------+",
  };
  // clang-format on
  tui_expect_screen_rows(screen, rows);
  // The status column 24 lies at screen column 25, one further for the box's border.
  EXPECT_EQ(cell_at(screen, 15, 25).style, palette_style(PaletteSlot::Info));  // "Voting"
}

}  // namespace
}  // namespace vmr::tui
