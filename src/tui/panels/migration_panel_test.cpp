/*
 * Tests the migration panel by drawing it into an in-memory screen at a fixed time and comparing
 * text and styles cell by cell. MigrationTestUi turns sets of account fields into loaded pools,
 * can select one for the detail view, and draws under the state lock. Its UI state lives on
 * between draws, which the scrolling and hint tests rely on. Expected gauge cells come from
 * drawing the gauge widget alone, so these tests check its place, width and percentage and not its
 * glyphs.
 */
#include "tui/panels/migration_panel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/known_tokens.hpp"
#include "support/account_fixtures.hpp"
#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using testing::MigrationFields;
using testing::tui_row_cells;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

// Between the fixture pools' start and end times.
constexpr int64_t kMigrationTestNow = 1'750'000'000;

// The first six characters of the fixture key's address: an unknown mint's label.
std::string migration_short_label(uint8_t key) {
  // The length has to match kUnknownLabelChars in the panel.
  return to_base58(testing::fixture_key(key)).substr(0, 6);
}

// Goes through account bytes and the real parser, so the pools have the form the parser produces.
// A failed parse is reported but does not end the test; an empty pool is returned in place of
// dereferencing a missing one.
MigrationPool migration_test_pool(const MigrationFields& fields) {
  auto pool = parse_migration_pool_account(testing::migration_pool_account(fields).bytes());
  EXPECT_TRUE(pool.has_value());
  return pool ? *pool : MigrationPool{};
}

// A state and screen record holding `pools`, addresses from key 0x60 up, its clock at
// kMigrationTestNow.
struct MigrationTestUi {
  // Declared before `clock`, which is built from *state. Members are destroyed in reverse order,
  // so the clock goes while the state still exists.
  std::unique_ptr<AppState> state = tui_new_state(Network::Localhost);
  UiState ui;
  StateClock clock{*state, kMigrationTestNow};
  explicit MigrationTestUi(std::initializer_list<MigrationFields> pools) {
    ui.app = state.get();
    // Keys count up from here, so pool i gets the address of key 0x60 + i. The detail test expects
    // 0x60 for the first pool, and the missing-pool test picks a key outside this range.
    uint8_t key = 0x60;
    for (const MigrationFields& fields : pools) {
      state->migrations.push(testing::fixture_key(key++), migration_test_pool(fields));
    }
  }
  // Selects by address, as the panel looks pools up. The list's cursor is not moved.
  void select(size_t index) {
    ui.migration_view.selected = true;
    ui.migration_view.selected_address = state->migrations.entries[index].address;
  }
  // Each call starts with a new screen, so no cells remain from an earlier draw, while changes the
  // panel makes to `ui` carry over to the next call.
  Screen draw(int rows, int cols) {
    Screen screen(rows, cols);
    StateLock held(*state);
    draw_migration_panel(held, screen.window(), *state, ui);
    return screen;
  }
};

// A gauge drawn alone at (0, col): what the panel's gauge cells must show.
std::string migration_reference_gauge(int col, uint16_t width, double percent, int cols) {
  // Drawn at the same column as in the panel and then cut from there, so the result also covers
  // the cells to the right of the gauge, up to `cols`.
  Screen screen(1, cols);
  draw_gauge(screen.window(), 0, col, width, percent,
             {.show_percent = true, .mode = GaugeMode::Health});
  return tui_screen_row(screen, 0).substr(static_cast<size_t>(col));
}

TEST(TuiMigrationPanel, ListOfTheFixture) {
  testing::TuiFilledUi filled;
  StateClock clock(*filled.state, kMigrationTestNow);
  Screen screen(10, 100);
  {
    StateLock held(*filled.state);
    draw_migration_panel(held, screen.window(), *filled.state, filled.ui);
  }
  const std::string pair = migration_short_label(2) + ">" + migration_short_label(3);
  EXPECT_EQ(tui_screen_row(screen, 0),
            tui_row_cells({{0, " 2 migrations  (1 active, 1 paused, 0 ended)"}}, 100));
  EXPECT_EQ(tui_screen_row(screen, 2), tui_row_cells({{0, " Pair"},
                                                      {16, "Type"},
                                                      {34, "Status"},
                                                      {44, "Migrated"},
                                                      {56, "Users"},
                                                      {64, "Txs"},
                                                      {72, "Progress"}},
                                                     100));
  // The width is the panel's 100 - 74 = 26, and 20.0 is the migrated share of the deposit in
  // percent.
  const std::string gauge = migration_reference_gauge(72, 26, 20.0, 100);
  EXPECT_EQ(tui_screen_row(screen, 3), tui_row_cells({{0, ">"},
                                                      {1, pair},
                                                      {16, "Vesting"},
                                                      {34, "Active"},
                                                      {44, "0.0010"},
                                                      {56, "4"},
                                                      {64, "5"},
                                                      {72, gauge}},
                                                     100));
  EXPECT_EQ(tui_screen_row(screen, 4), tui_row_cells({{1, pair},
                                                      {16, "SOL-for-Token"},
                                                      {34, "Paused"},
                                                      {44, "0.0010"},
                                                      {56, "4"},
                                                      {64, "5"},
                                                      {72, gauge}},
                                                     100));
  // The hint is 29 characters long, so at 100 columns it starts at 71.
  EXPECT_EQ(tui_screen_row(screen, 9), tui_row_cells({{71, "j/k:Move Enter:Detail ?:Docs "}}, 100));
  // Nothing else: no position while both pools fit.
  for (int r : {1, 5, 6, 7, 8}) EXPECT_EQ(tui_screen_row(screen, r), std::string(100, ' ')) << r;
  // The cursor row in the selection colours; the other row striped, its status in red.
  const Style cursor = palette_style(PaletteSlot::AccentText, PaletteSlot::Accent);
  EXPECT_EQ(cell_at(screen, 3, 0).style, cursor);
  EXPECT_EQ(cell_at(screen, 3, 34).style, cursor);
  EXPECT_EQ(cell_at(screen, 4, 1).style,
            palette_style(PaletteSlot::Text, PaletteSlot::SecondaryBackground));
  // The second pool has index 1, so it gets the darker or lighter stripe of odd rows, and its
  // status keeps its own colour on that stripe.
  EXPECT_EQ(cell_at(screen, 4, 34).style,
            palette_style(PaletteSlot::Negative, PaletteSlot::SecondaryBackground));
}

TEST(TuiMigrationPanel, EmptyListAndNarrowWindows) {
  MigrationTestUi none({});
  // The early return draws two rows and nothing else: no title, column heads or key hint.
  Screen screen = none.draw(6, 60);
  EXPECT_EQ(tui_screen_row(screen, 1),
            tui_row_cells({{0, " No migration pools found on-chain"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 3),
            tui_row_cells({{0, " Token conversion with 13 migration types"}}, 60));
  for (int r : {0, 2, 4, 5}) EXPECT_EQ(tui_screen_row(screen, r), std::string(60, ' '));

  // At 66 columns no users, transactions or progress; at 31 no key hint.
  MigrationTestUi one({MigrationFields{}});
  // 66 is the widest window without the users column, since the panel asks for more than 66. The
  // key hint does fit and starts at 66 - 29 = 37.
  screen = one.draw(6, 66);
  EXPECT_EQ(tui_screen_text_at(screen, 2, 44, 22), "Migrated" + std::string(14, ' '));
  // The amount 0.0010 fills columns 44 to 49, so everything from 50 to the edge must be blank.
  EXPECT_EQ(tui_screen_text_at(screen, 3, 50, 16), std::string(16, ' '));
  EXPECT_EQ(tui_screen_text_at(screen, 5, 37, 29), "j/k:Move Enter:Detail ?:Docs ");
  // 31 is the widest window without the key hint; the panel asks for more than 31.
  screen = one.draw(6, 31);
  EXPECT_EQ(tui_screen_row(screen, 5), std::string(31, ' '));
}

TEST(TuiMigrationPanel, LongListScrollsWithTheCursor) {
  // Starts empty and is filled in the loop, as ten pools that differ in one field are easier to
  // push than to list.
  MigrationTestUi ten({});
  for (uint8_t i = 0; i < 10; ++i) {
    MigrationFields fields;
    fields.user_count = 100 + i;  // tells the rows apart
    ten.state->migrations.push(testing::fixture_key(static_cast<uint8_t>(0x60 + i)),
                               migration_test_pool(fields));
  }
  const auto users_on = [](const Screen& screen, int row) {
    return tui_screen_text_at(screen, row, 56, 3);
  };
  // Page of 4 rows (8 - 4): the cursor at 7 pulls the first row to 4.
  ten.ui.migration_view.cursor = 7;
  Screen screen = ten.draw(8, 80);
  EXPECT_EQ(ten.ui.migration_list_first, 4);
  EXPECT_EQ(users_on(screen, 3), "104");
  EXPECT_EQ(users_on(screen, 6), "107");
  EXPECT_EQ(tui_screen_text_at(screen, 6, 0, 1), ">");
  // The position counts from 1, so index 7 shows as 8.
  EXPECT_EQ(tui_screen_text_at(screen, 7, 0, 6), " 8/10 ");
  // Moving up above the first row brings the first row to the cursor.
  ten.ui.migration_view.cursor = 2;
  screen = ten.draw(8, 80);
  EXPECT_EQ(ten.ui.migration_list_first, 2);
  EXPECT_EQ(users_on(screen, 3), "102");
  // A cursor past the list goes back to the last pool.
  ten.ui.migration_view.cursor = 200;
  screen = ten.draw(8, 80);
  // The panel writes the clamped cursor back. The first row then follows from the 2 left by the
  // previous draw: 9 - 4 + 1 = 6, which puts the last pool on the page's bottom row, 3 + 3 = 6.
  EXPECT_EQ(ten.ui.migration_view.cursor, 9);
  EXPECT_EQ(ten.ui.migration_list_first, 6);
  EXPECT_EQ(users_on(screen, 6), "109");
  EXPECT_EQ(tui_screen_text_at(screen, 7, 0, 6), " 10/10");
}

TEST(TuiMigrationPanel, DetailOfAVestingPool) {
  MigrationTestUi one({MigrationFields{}});
  one.select(0);
  const Screen screen = one.draw(30, 80);
  const std::string old_label = migration_short_label(2);
  const std::string new_label = migration_short_label(3);
  // The index in this list is the screen row, blanks included, so the whole window is compared.
  // The row numbers in the tests below follow from this layout: an optional row that is absent
  // moves all later rows up by one. Remaining is the deposit less the payout, 0.000010 - 0.000002
  // = 0.000008. The fees row is there because the amount is not zero, though it is too small for
  // six decimals.
  const std::vector<std::string> rows = {" Address: " + to_base58(testing::fixture_key(0x60)),
                                         " Auth:    " + to_base58(testing::fixture_key(1)),
                                         " Name:    Old to New",
                                         " Desc:    Swap the old token for the new one",
                                         "",
                                         " Type:    [3] Vesting",
                                         " Flags:   VEST",
                                         " Vest:    3s  Interval: 4s",
                                         " Status:  ACTIVE",
                                         "",
                                         " Tokens",
                                         "   Old: " + old_label,
                                         "         " + to_base58(testing::fixture_key(2)),
                                         "   New: " + new_label,
                                         "         " + to_base58(testing::fixture_key(3)),
                                         "",
                                         " Statistics",
                                         "   Old In:     0.001000 " + old_label,
                                         "   New Out:    0.000002 " + new_label,
                                         "   Deposited:  0.000010 " + new_label,
                                         "   Remaining:  0.000008 " + new_label,
                                         "   Fees:       0.000000",
                                         "   Users: 4  Txs: 5",
                                         "",
                                         " Progress",
                                         "   " + migration_reference_gauge(3, 30, 20.0, 80),
                                         "",
                                         " Actions: [d] Deposit  [p] Pause  ",
                                         " [Esc/b] Back to list  [?] Docs",
                                         ""};
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(tui_screen_row(screen, static_cast<int>(r)), tui_row_cells({{0, rows[r]}}, 80))
        << "row " << r;
  }
  EXPECT_EQ(cell_at(screen, 0, 1).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 0, 10).style, palette_style(PaletteSlot::Text));
  // Built by hand from the plain style plus bold, so the check does not depend on the panel's
  // palette_bold helper.
  Style active = palette_style(PaletteSlot::Positive);
  active.bold = true;
  EXPECT_EQ(cell_at(screen, 8, 10).style, active);
  EXPECT_TRUE(cell_at(screen, 27, 10).style.bold);
}

TEST(TuiMigrationPanel, ParameterLineOfEachType) {
  // The fixture's parameters are 1, 2, 3, 4 and 5 in order, so each number in an expected line
  // tells which slot it was read from. The types expecting the status line have no parameter line:
  // no row is used for it and the status moves up.
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {0, " Status:  ACTIVE"},
      {1, " Ratio:   1:2"},
      {2, " Ratio:   1:2  Fee: 3 bps"},
      {3, " Vest:    3s  Interval: 4s"},
      {4, " Bonus:   3 bps (decaying)"},
      {5, " Status:  ACTIVE"},
      {6, " Ratios:  1:2, 3:4"},
      {7, " Cap:     3"},
      {8, " Status:  ACTIVE"},
      {9, " Wallet:  max 3"},
      {10, " Bonus:   3 bps  Vest: 4s  Int: 5s"},
      {11, " Vest:    3s  Interval: 4s"},
      {12, " Rate:    1/SOL  Cap: 3"},
      {13, " Status:  ACTIVE"},
  };
  for (const auto& [type, line] : cases) {
    SCOPED_TRACE(static_cast<int>(type));
    MigrationFields fields;
    fields.migration_type = type;
    MigrationTestUi one({fields});
    one.select(0);
    // Twelve rows are enough. Address, authority, name, description, a blank, type and flags fill
    // rows 0 to 6, so the parameter line or the status lands on row 7.
    const Screen screen = one.draw(12, 60);
    EXPECT_EQ(tui_screen_row(screen, 7), tui_row_cells({{0, line}}, 60));
  }
}

TEST(TuiMigrationPanel, KnownMintsAndRemainingAfterAnOverpayment) {
  MigrationFields fields;
  // Both dereferences rely on USDC being in the known token table with a valid address.
  fields.new_mint = *pubkey_from_base58(find_known_token_by_symbol("USDC")->mint);
  fields.new_decimals = 9;  // the table's 6 wins for a known mint
  // More paid out than deposited. The remaining amount must stop at zero and not wrap around, and
  // at the table's 6 decimals the payout reads 30.000000; with the recorded 9 it would read
  // 0.030000.
  fields.total_migrated_new = 30'000'000;
  fields.total_deposited_new = 20'000'000;
  fields.fees_collected = 0;
  fields.name = "";
  fields.description = "";
  MigrationTestUi one({fields});
  one.select(0);
  const Screen screen = one.draw(30, 70);
  // No name or description rows: the type row follows the blank after the authority.
  EXPECT_EQ(tui_screen_row(screen, 3), tui_row_cells({{0, " Type:    [3] Vesting"}}, 70));
  // Two rows higher than row 13 of the full layout, because the name and description are absent.
  EXPECT_EQ(tui_screen_row(screen, 11), tui_row_cells({{0, "   New: USDC"}}, 70));
  EXPECT_EQ(tui_screen_row(screen, 16), tui_row_cells({{0, "   New Out:    30.000000 USDC"}}, 70));
  EXPECT_EQ(tui_screen_row(screen, 17), tui_row_cells({{0, "   Deposited:  20.000000 USDC"}}, 70));
  EXPECT_EQ(tui_screen_row(screen, 18), tui_row_cells({{0, "   Remaining:  0.000000 USDC"}}, 70));
  // No fees row: the users row moves up.
  EXPECT_EQ(tui_screen_row(screen, 19), tui_row_cells({{0, "   Users: 4  Txs: 5"}}, 70));
  // The progress block is still drawn when the share is above 100 percent; here it is 150.
  EXPECT_EQ(tui_screen_row(screen, 21), tui_row_cells({{0, " Progress"}}, 70));
}

// Whole tokens are raw / 10^decimals for every recorded decimals, also where 10^decimals does not
// fit in a u64 (a wrapped power would show 2.375236 here).
TEST(TuiMigrationPanel, AmountsOfAMintWithTwentyDecimals) {
  MigrationFields fields;
  // The fixture's new mint is not a known token, so this recorded value is the one used for
  // scaling.
  fields.new_decimals = 20;
  fields.total_migrated_new = UINT64_MAX;
  fields.name = "";
  fields.description = "";
  MigrationTestUi one({fields});
  one.select(0);
  const Screen screen = one.draw(30, 70);
  // 18446744073709551615 / 10^20 is 0.184467 to six decimals. The comparison stops at 24
  // characters, just before the token's label.
  EXPECT_EQ(tui_screen_text_at(screen, 16, 0, 24), "   New Out:    0.184467 ");
}

TEST(TuiMigrationPanel, NoDepositNoGauge) {
  MigrationFields fields;
  fields.total_deposited_new = 0;
  MigrationTestUi one({fields});
  Screen screen = one.draw(6, 100);
  // From column 66 to the edge, which covers the whole progress column at 72.
  EXPECT_EQ(tui_screen_text_at(screen, 3, 66, 34), std::string(34, ' '));
  one.select(0);
  screen = one.draw(30, 80);
  // The users row keeps its place at 22. With the three rows of the progress block gone, the
  // actions move up from 27 to 24.
  EXPECT_EQ(tui_screen_row(screen, 22), tui_row_cells({{0, "   Users: 4  Txs: 5"}}, 80));
  EXPECT_EQ(tui_screen_row(screen, 23), std::string(80, ' '));
  EXPECT_EQ(tui_screen_text_at(screen, 24, 0, 10), " Actions: ");
}

TEST(TuiMigrationPanel, ReferralBlockRules) {
  struct Case {
    uint8_t flags;
    uint16_t bps;
    uint8_t levels;
    std::vector<std::string> block;  // the rows after the users row's blank
  };
  // 0x40 is the referral flag, and 0x41 shows that another flag beside it does no harm. The third
  // case has decay values set but only one level, so no decay line may appear; the last has three
  // levels and shows all of them.
  const std::vector<Case> cases = {
      {0x01, 500, 3, {" Progress"}},  // no REF flag
      {0x40, 0, 3, {" Progress"}},    // REF without a fee
      {0x40, 500, 1, {" Referral", "   Fee:    500 bps (5.00%)", "   Levels: 1", "", " Progress"}},
      {0x41,
       1234,
       3,
       {" Referral", "   Fee:    1234 bps (12.34%)", "   Levels: 3", "   Decay:  60%/30%/10%", "",
        " Progress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    MigrationFields fields;
    fields.flags = c.flags;
    fields.referral_bps = c.bps;
    fields.referral_levels = c.levels;
    fields.l2_decay = 60;
    fields.l3_decay = 30;
    MigrationTestUi one({fields});
    // The third decay byte follows the second.
    one.state->migrations.entries[0].account.byte_509 = 10;
    one.select(0);
    const Screen screen = one.draw(40, 60);
    for (size_t i = 0; i < c.block.size(); ++i) {
      // Row 24 is the first after the users row at 22 and its blank at 23, so either the referral
      // block or the progress heading starts there.
      EXPECT_EQ(tui_screen_row(screen, 24 + static_cast<int>(i)),
                tui_row_cells({{0, c.block[i]}}, 60))
          << "row " << 24 + i;
    }
  }
}

TEST(TuiMigrationPanel, ActionsOfEndedAndPausedPools) {
  // Without a deposit there is no progress block, which puts the actions on row 24 for each case.
  const auto actions_row = [](uint8_t paused, int64_t end_time) {
    MigrationFields fields;
    fields.paused = paused;
    fields.end_time = end_time;
    fields.total_deposited_new = 0;
    MigrationTestUi one({fields});
    one.select(0);
    return tui_screen_row(one.draw(30, 50), 24);
  };
  // One second past the end is enough to offer Close.
  EXPECT_EQ(actions_row(0, kMigrationTestNow - 1),
            tui_row_cells({{0, " Actions: [d] Deposit  [p] Pause  [x] Close"}}, 50));
  // A paused pool past its end still offers Close, moved two columns right by the longer Unpause
  // label.
  EXPECT_EQ(actions_row(1, kMigrationTestNow - 1),
            tui_row_cells({{0, " Actions: [d] Deposit  [p] Unpause  [x] Close"}}, 50));
  // Not ended: no close; an end time of 0 never ends.
  EXPECT_EQ(actions_row(1, 0), tui_row_cells({{0, " Actions: [d] Deposit  [p] Unpause  "}}, 50));
  // An end time equal to the current time does not count as ended.
  EXPECT_EQ(actions_row(0, kMigrationTestNow),
            tui_row_cells({{0, " Actions: [d] Deposit  [p] Pause  "}}, 50));
}

TEST(TuiMigrationPanel, CommandHintGoesAfterNineSeconds) {
  MigrationFields fields;
  fields.total_deposited_new = 0;
  MigrationTestUi one({fields});
  one.select(0);
  MigrationView& view = one.ui.migration_view;
  view.command_hint.assign("vmr migrate deposit X 1");
  view.command_hint_time = kMigrationTestNow - 8;
  Screen screen = one.draw(30, 60);
  // The actions are on row 24 and the hint brings its own blank at 25, so it is on 26 and pushes
  // the closing line to 27.
  EXPECT_EQ(tui_screen_row(screen, 26), tui_row_cells({{0, " > vmr migrate deposit X 1"}}, 60));
  EXPECT_EQ(cell_at(screen, 26, 5).style, palette_style(PaletteSlot::Info));
  EXPECT_EQ(tui_screen_row(screen, 27),
            tui_row_cells({{0, " [Esc/b] Back to list  [?] Docs"}}, 60));
  // Takes the hint's age from 8 to 9 seconds, the first age at which it is cleared. Both of its
  // rows go, and the closing line moves up to 25.
  one.clock.advance_seconds(1);
  screen = one.draw(30, 60);
  EXPECT_TRUE(view.command_hint.empty());
  EXPECT_EQ(tui_screen_row(screen, 25),
            tui_row_cells({{0, " [Esc/b] Back to list  [?] Docs"}}, 60));
  // In the list and the docs too.
  for (bool docs : {false, true}) {
    view.selected = false;
    view.docs_open = docs;
    // Each draw clears the hint, so it has to be set again for every view. The age is taken from
    // the clock, which has been advanced since the start.
    view.command_hint.assign("x");
    view.command_hint_time = one.clock.seconds() - 9;
    one.draw(30, 60);
    EXPECT_TRUE(view.command_hint.empty()) << docs;
  }
}

TEST(TuiMigrationPanel, SelectedPoolGoneAndDocsFirst) {
  MigrationTestUi one({MigrationFields{}});
  one.ui.migration_view.selected = true;
  // No pool has this address; the only one loaded uses key 0x60.
  one.ui.migration_view.selected_address = testing::fixture_key(0x7F);
  Screen screen = one.draw(5, 60);
  EXPECT_EQ(tui_screen_row(screen, 1),
            tui_row_cells({{0, " Migration not found. Press Esc to go back."}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 0), std::string(60, ' '));
  // The docs overlay wins over the detail view.
  one.ui.migration_view.docs_open = true;
  screen = one.draw(5, 60);
  EXPECT_EQ(tui_screen_text_at(screen, 0, 0, 16), " Migration Docs ");
  // Drawing the docs stores the page height in the view, 3 for this window of 5 rows.
  EXPECT_EQ(one.ui.migration_view.docs_page_height, 3);
}

TEST(TuiMigrationPanel, ShortWindowCutsTheDetail) {
  MigrationTestUi one({MigrationFields{}});
  one.select(0);
  // Nine rows end exactly at the status, row 8, so the last row that fits must still be drawn
  // before the rest is cut.
  const Screen screen = one.draw(9, 60);
  EXPECT_EQ(tui_screen_row(screen, 8), tui_row_cells({{0, " Status:  ACTIVE"}}, 60));
  // The smallest window has room for the address alone; drawing must stop there without needing
  // further rows.
  const Screen one_row = one.draw(1, 60);
  EXPECT_EQ(tui_screen_text_at(one_row, 0, 0, 10), " Address: ");
}

TEST(TuiMigrationPanel, FormatVestInterval) {
  std::array<char, 80> buf;
  EXPECT_EQ(format_vest_interval(buf, 86'400, 3'600).value(), " Vest:    86400s  Interval: 3600s");
  // The largest values give the longest line, 64 characters, which must fit the buffer and not
  // return an error.
  EXPECT_EQ(format_vest_interval(buf, UINT64_MAX, UINT64_MAX).value(),
            " Vest:    18446744073709551615s  Interval: 18446744073709551615s");
}

}  // namespace
}  // namespace vmr::tui
