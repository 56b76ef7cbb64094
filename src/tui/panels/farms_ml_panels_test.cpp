/*
 * Draws the Farms and ML panels into an off-screen Screen and compares text, styles and whole rows
 * with what is expected. The helpers build accounts from key tags and a few numbers, the tests
 * push them into an AppState, and farms_test_draw locks that state and draws one panel at a chosen
 * size. Several sizes sit on the two sides of a layout limit, so that a part shows at one size and
 * is gone one row or column below it. The theme is installed before drawing because expected
 * colours come from the palette, and tests with farms hold a StateClock so that status follows a
 * fixed time.
 */
#include "tui/panels/farms_ml_panels.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/tui_screen.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;
using testing::tui_screen_text_at;

// Farm times are written as offsets from this value, so a farm that ends at now + 10 is unfinished
// whenever the tests run.
constexpr int64_t kFarmsTestNow = 1'800'000'000;

// Sets the pool's key from `pool_tag`; the farm's own account key is given separately on push. The
// tags differ (0x50 and 0x70), so the expected rows also prove which key is printed: the pool's.
FarmAccount farms_test_farm(uint8_t pool_tag, int64_t start, int64_t end, uint64_t rate,
                            uint64_t staked) {
  FarmAccount farm;
  farm.pool = testing::fixture_key(pool_tag);
  farm.start_time = start;
  farm.end_time = end;
  farm.reward_rate = rate;
  farm.total_staked = staked;
  return farm;
}

// The exact screens rely on these numbers: action 3 reads as AMP+, and 100 observations read as
// 100/200, a half-full gauge. q_table and ema are left at their defaults, which show as HOLD in
// the whole table and = for the trends until a test sets them.
MlBrain farms_test_brain(uint8_t pool_tag, uint8_t last_state) {
  MlBrain brain;
  brain.pool = testing::fixture_key(pool_tag);
  brain.enabled = true;
  brain.is_stable = true;
  brain.last_state = last_state;
  brain.last_action = 3;
  brain.observations = 100;
  brain.train_count = 7;
  brain.min_fee = 1;
  brain.max_fee = 100;
  brain.min_amp = 10;
  brain.max_amp = 2000;
  return brain;
}

// Both draw functions ask for a StateLock, so it is taken here and released on return. That leaves
// a test free to draw the same state again at another size.
Screen farms_test_draw(AppState& state, bool brains, int rows, int cols) {
  Screen screen(rows, cols);
  StateLock held(state);
  if (brains) {
    draw_brain_panel(held, screen.window(), state);
  } else {
    draw_farms_panel(held, screen.window(), state);
  }
  return screen;
}

// Rows are compared at full width, blanks included, so the expected text is padded to the screen's
// column count. resize would also cut a longer text, so `width` must be the real width of the
// screen.
std::string farms_test_row(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(TuiFarmsPanel, StatusAndProgress) {
  // Start 0 is Ended even before the end time; a period of no length is complete.
  EXPECT_EQ(farm_progress_percent(farms_test_farm(1, 100, 100, 0, 0), 100), 100);
  // 150 lies 50 into a period of 200, which is 25 percent. In the check above, start and end are
  // both 100, so a plain division would divide by zero.
  EXPECT_EQ(farm_progress_percent(farms_test_farm(1, 100, 300, 0, 0), 150), 25);
  install_theme(0);
  auto state = std::make_unique<AppState>();
  const StateClock clock(*state, kFarmsTestNow);
  // The four farms reach their status in different ways: start 0, start one past now, now inside
  // the period, and end equal to now. The last shows that the end is exclusive, since it already
  // reads Ended. They land on rows 3 to 6 in push order, below the count, an empty row and the
  // column titles.
  state->farms.push(testing::fixture_key(0x70), farms_test_farm(0x50, 0, kFarmsTestNow + 10, 5, 0));
  state->farms.push(testing::fixture_key(0x71),
                    farms_test_farm(0x51, kFarmsTestNow + 1, kFarmsTestNow + 10, 0, 0));
  state->farms.push(testing::fixture_key(0x72),
                    farms_test_farm(0x52, kFarmsTestNow - 50, kFarmsTestNow + 50, 9, 0));
  state->farms.push(testing::fixture_key(0x73),
                    farms_test_farm(0x53, kFarmsTestNow - 50, kFarmsTestNow, 9, 0));
  const Screen screen = farms_test_draw(*state, false, 16, 64);
  EXPECT_EQ(tui_screen_text_at(screen, 3, 48, 7), "Ended  ");
  EXPECT_EQ(tui_screen_text_at(screen, 4, 48, 7), "Pending");
  EXPECT_EQ(tui_screen_text_at(screen, 5, 48, 7), "Active ");
  EXPECT_EQ(tui_screen_text_at(screen, 6, 48, 7), "Ended  ");
  EXPECT_EQ(cell_at(screen, 4, 48).style, palette_style(PaletteSlot::Warning));
  EXPECT_EQ(cell_at(screen, 5, 48).style, palette_style(PaletteSlot::Positive));
  EXPECT_EQ(cell_at(screen, 6, 48).style, palette_style(PaletteSlot::Dim));
  // Odd rows on the second background.
  EXPECT_EQ(cell_at(screen, 4, 0).style.bg, palette_colour(PaletteSlot::SecondaryBackground));
  // 64 columns: a gauge of 4 cells, half full, only on the active farm.
  EXPECT_EQ(tui_screen_text_at(screen, 5, 58, 6), "##--  ");
  EXPECT_EQ(tui_screen_text_at(screen, 3, 58, 6), "      ");
  // One column less and the gauge is gone, although the farm on row 5 is still active. Five cells
  // are read because columns 58 to 62 are the last ones of 63.
  const Screen narrow = farms_test_draw(*state, false, 16, 63);
  EXPECT_EQ(tui_screen_text_at(narrow, 5, 58, 5), "     ");
}

TEST(TuiFarmsPanel, RewardChartNeedsRoom) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  const StateClock clock(*state, kFarmsTestNow);
  state->farms.push(testing::fixture_key(0x70),
                    farms_test_farm(0x50, kFarmsTestNow - 50, kFarmsTestNow + 50, 9, 0));
  // One farm: n = 1, the chart needs 1 + 6 < height and 25 columns.
  EXPECT_EQ(tui_screen_row(farms_test_draw(*state, false, 8, 25), 5),
            farms_test_row(" Reward Rates:", 25));
  // Each limit is missed by one: 1 + 6 is not less than 7, and 24 columns are one short of 25. Row
  // 5 is where the title would be, after three rows of heading, one farm and an empty row.
  EXPECT_EQ(tui_screen_row(farms_test_draw(*state, false, 7, 25), 5), std::string(25, ' '));
  EXPECT_EQ(tui_screen_row(farms_test_draw(*state, false, 8, 24), 5), std::string(24, ' '));
  auto none = std::make_unique<AppState>();
  EXPECT_EQ(tui_screen_row(farms_test_draw(*none, false, 4, 30), 1),
            farms_test_row(" No farms found on-chain", 30));
}

// One state is drawn at two sizes. With two farms the chart needs 2 + 6 < height, so 8 rows leave
// it out and 12 rows have room. Pool keys are cut to 12 characters in the list and to 8 in the
// chart.
TEST(TuiFarmsPanel, ExactScreens) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  const StateClock clock(*state, kFarmsTestNow);
  // Now is 25 into a period of 100. The stake of 1'500'000'000 is shown divided by 10^9, as 1.50.
  state->farms.push(
      testing::fixture_key(0x70),
      farms_test_farm(0x50, kFarmsTestNow - 25, kFarmsTestNow + 75, 12, 1'500'000'000));
  // Start and end are both 0: the farm reads Ended and gets no gauge, even though a period of no
  // length counts as 100 percent.
  state->farms.push(testing::fixture_key(0x71), farms_test_farm(0x51, 0, 0, 0, 0));
  // 40 columns: the status column and the chart do not fit.
  testing::tui_expect_screen_rows(farms_test_draw(*state, false, 8, 40),
                                  {
                                      " 2 farm(s) loaded",
                                      "",
                                      " Pool           Staked          Rate/s",
                                      " 6QWeT6FpJrm8   1.50            12",
                                      " 6URwbPipuA4M   0.00            0",
                                  });
  // 80 columns: a quarter through its period, the gauge is 4 of 16; the chart leaves out the farm
  // without rewards.
  testing::tui_expect_screen_rows(
      farms_test_draw(*state, false, 12, 80),
      {
          " 2 farm(s) loaded",
          "",
          " Pool           Staked          Rate/s          Status    Progress",
          " 6QWeT6FpJrm8   1.50            12              Active    ####------------",
          " 6URwbPipuA4M   0.00            0               Ended",
          "",
          " Reward Rates:",
          " 6QWeT6Fp  ######################################################## 12",
      });
}

TEST(TuiMlPanel, StatesBestValuesAndHeatColours) {
  // The largest value occurs twice, which makes no difference because the result is the value and
  // not its position.
  const std::array<int32_t, kMlActions> values = {-5, 3, 9, 9, -1, 0, 2, 8, 1};
  EXPECT_EQ(best_q_value(values), 9);
  install_theme(0);
  auto state = std::make_unique<AppState>();
  // A state number has three base-3 digits, for price, volume and TVL in that order, with 0, 1 and
  // 2 shown as -, = and +. So 26 = 2 * 9 + 2 * 3 + 2 reads [+++].
  MlBrain brain = farms_test_brain(0x50, 26);
  // State 0 best 10 (the top), state 1 best -10 (the bottom), state 2 best 0; the rest 0.
  brain.q_table[0][4] = 10;
  // The whole row has to go down: one entry left at 0 would be the maximum and make this state's
  // best value 0. With nine equal values the cell reads HOLD.
  brain.q_table[1].fill(-10);
  brain.q_table[1][2] = -10;
  state->ml_brains.push(testing::fixture_key(0x70), brain);
  const Screen screen = farms_test_draw(*state, true, 24, 60);
  EXPECT_EQ(tui_screen_row(screen, 3), farms_test_row("   Last: AMP+  State: [+++] (P/V/T)", 60));
  EXPECT_EQ(tui_screen_row(screen, 7), farms_test_row("   P-V-:  AMP- HOLD HOLD", 60));
  // Row 7 holds states 0, 1 and 2, five columns apart. Their best values 10, -10 and 0 give green,
  // red and the plain background.
  EXPECT_EQ(cell_at(screen, 7, 10).style.bg, Colour::rgb(13, 103, 13));
  EXPECT_EQ(cell_at(screen, 7, 15).style.bg, Colour::rgb(103, 13, 13));
  EXPECT_EQ(cell_at(screen, 7, 20).style.bg, palette_colour(PaletteSlot::Background));
  // 13 = 1 * 9 + 1 * 3 + 1, hence [===]. With is_stable off, the label of the first digit changes
  // from P to Vol. A fresh AppState for each state keeps the brain in the first block, so the text
  // stays on row 3.
  for (const auto& [state_index, marks] :
       {std::pair{0, "---"}, std::pair{13, "==="}, std::pair{26, "+++"}}) {
    auto one = std::make_unique<AppState>();
    MlBrain b = farms_test_brain(0x50, static_cast<uint8_t>(state_index));
    b.is_stable = false;
    one->ml_brains.push(testing::fixture_key(0x70), b);
    EXPECT_EQ(tui_screen_row(farms_test_draw(*one, true, 8, 60), 3),
              farms_test_row(std::string("   Last: AMP+  State: [") + marks + "] (Vol/V/T)", 60));
  }
}

TEST(TuiMlPanel, ShortWindowsAndOnlyFourBrains) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  for (uint8_t i = 0; i < 5; ++i) {
    state->ml_brains.push(testing::fixture_key(static_cast<uint8_t>(0x70 + i)),
                          farms_test_brain(static_cast<uint8_t>(0x50 + i), 0));
  }
  // 17 rows: v + 17 is not inside, so no heat map; the trend line follows the parameters after
  // one empty row, and the next block starts two rows later.
  const Screen screen = farms_test_draw(*state, true, 17, 60);
  // Without the map a block takes 7 rows: five rows of parameters, the empty row 5 and the trends
  // on row 6. The next brain therefore starts on row 7.
  EXPECT_EQ(tui_screen_row(screen, 5), std::string(60, ' '));
  EXPECT_EQ(tui_screen_row(screen, 6), farms_test_row("   EMA: Price =  Vol =  TVL =", 60));
  EXPECT_EQ(tui_screen_text_at(screen, 7, 0, 7), " Brain ");
  // Four blocks of 18 rows: the fifth brain is never drawn.
  const Screen tall = farms_test_draw(*state, true, 90, 60);
  // The fourth block starts at 3 * 18 = 54 and ends with its trends on 54 + 17 = 71. Rows 72 to 89
  // would hold one more block, so it is the count and not the height that stops the drawing.
  EXPECT_EQ(tui_screen_text_at(tall, 54, 0, 7), " Brain ");
  EXPECT_EQ(tui_screen_row(tall, 71), farms_test_row("   EMA: Price =  Vol =  TVL =", 60));
  EXPECT_EQ(tui_screen_row(tall, 72), std::string(60, ' '));
  auto none = std::make_unique<AppState>();
  const Screen empty = farms_test_draw(*none, true, 5, 44);
  EXPECT_EQ(tui_screen_row(empty, 1), farms_test_row(" No ML brains found on-chain", 44));
  EXPECT_EQ(tui_screen_row(empty, 3), farms_test_row(" 27 states x 9 actions = 243 Q-values", 44));
}

// At 38 columns the gauge covers columns 18 to 33 with 8 of its 16 cells filled. The train text
// then goes over columns 20 to 29, which leaves two # before it and four - after it.
TEST(TuiMlPanel, ExactScreens) {
  install_theme(0);
  auto state = std::make_unique<AppState>();
  MlBrain brain = farms_test_brain(0x50, 13);
  // The values 5, 0 and 3 show as ^, = and ^ for price, volume and TVL; the second brain keeps the
  // default and shows = three times.
  brain.ema = {5, 0, 3, 0};
  state->ml_brains.push(testing::fixture_key(0x70), brain);
  MlBrain second = farms_test_brain(0x51, 0);
  second.enabled = false;
  state->ml_brains.push(testing::fixture_key(0x71), second);
  // 38 columns: the train count moves to column 20, over the gauge; the second block is cut off.
  testing::tui_expect_screen_rows(farms_test_draw(*state, true, 21, 38),
                                  {
                                      " Brain 8Zv72jA9..  Pool 6QWeT6Fp..",
                                      "   Status: ON    Type: Stable",
                                      "   Obs: 100/200   ## Trains: 7----",
                                      "   Last: AMP+  State: [===] (P/V/T)",
                                      "   Fee: 1-100bps  Amp: 10-2000",
                                      "   Q-Table (best action per state):",
                                      "             TVL- TVL= TVL+",
                                      "   P-V-:  HOLD HOLD HOLD",
                                      "   P-V=:  HOLD HOLD HOLD",
                                      "   P-V+:  HOLD HOLD HOLD",
                                      "   P=V-:  HOLD HOLD HOLD",
                                      "   P=V=:  HOLD HOLD HOLD",
                                      "   P=V+:  HOLD HOLD HOLD",
                                      "   P+V-:  HOLD HOLD HOLD",
                                      "   P+V=:  HOLD HOLD HOLD",
                                      "   P+V+:  HOLD HOLD HOLD",
                                      "",
                                      "   EMA: Price ^  Vol =  TVL ^",
                                      " Brain 8dqQB2d9..  Pool 6URwbPip..",
                                      "   Status: OFF   Type: Stable",
                                      "   Obs: 100/200   ## Trains: 7----",
                                  });
  // The second block starts on row 18, and 18 + 17 = 35 is inside 40 rows, so both maps are drawn;
  // with 21 rows it was not.
  const Screen wide = farms_test_draw(*state, true, 40, 80);
  testing::tui_expect_screen_rows(wide, {
                                            " Brain 8Zv72jA9..  Pool 6QWeT6Fp..",
                                            "   Status: ON    Type: Stable",
                                            "   Obs: 100/200   ########--------   Trains: 7",
                                            "   Last: AMP+  State: [===] (P/V/T)",
                                            "   Fee: 1-100bps  Amp: 10-2000",
                                            "   Q-Table (best action per state):",
                                            "             TVL- TVL= TVL+",
                                            "   P-V-:  HOLD HOLD HOLD",
                                            "   P-V=:  HOLD HOLD HOLD",
                                            "   P-V+:  HOLD HOLD HOLD",
                                            "   P=V-:  HOLD HOLD HOLD",
                                            "   P=V=:  HOLD HOLD HOLD",
                                            "   P=V+:  HOLD HOLD HOLD",
                                            "   P+V-:  HOLD HOLD HOLD",
                                            "   P+V=:  HOLD HOLD HOLD",
                                            "   P+V+:  HOLD HOLD HOLD",
                                            "",
                                            "   EMA: Price ^  Vol =  TVL ^",
                                            " Brain 8dqQB2d9..  Pool 6URwbPip..",
                                            "   Status: OFF   Type: Stable",
                                            "   Obs: 100/200   ########--------   Trains: 7",
                                            "   Last: AMP+  State: [---] (P/V/T)",
                                            "   Fee: 1-100bps  Amp: 10-2000",
                                            "   Q-Table (best action per state):",
                                            "             TVL- TVL= TVL+",
                                            "   P-V-:  HOLD HOLD HOLD",
                                            "   P-V=:  HOLD HOLD HOLD",
                                            "   P-V+:  HOLD HOLD HOLD",
                                            "   P=V-:  HOLD HOLD HOLD",
                                            "   P=V=:  HOLD HOLD HOLD",
                                            "   P=V+:  HOLD HOLD HOLD",
                                            "   P+V-:  HOLD HOLD HOLD",
                                            "   P+V=:  HOLD HOLD HOLD",
                                            "   P+V+:  HOLD HOLD HOLD",
                                            "",
                                            "   EMA: Price =  Vol =  TVL =",
                                        });
  // An all-zero table: every cell on the background.
  EXPECT_EQ(cell_at(wide, 7, 10).style, palette_style(PaletteSlot::Text));
}

}  // namespace
}  // namespace vmr::tui
