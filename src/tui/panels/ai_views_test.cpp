/*
 * Checks the Risk, Scout and Debates tabs cell by cell. The fixture's tests fill a fresh AppState
 * through small helpers, draw a frame and compare text and styles at fixed positions. draw() holds
 * the state lock only while drawing, so a test can change the state between draws and draw again
 * to see the effect. Expected styles come from the palette of theme 0, which must be installed
 * first, except in Debates, where they come from the feed's skin.
 */
#include "tui/panels/ai_views.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/account_fixtures.hpp"
#include "support/tui_screen.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/panels/social_feed.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_row_cells;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

class AiViews : public ::testing::Test {
 protected:
  AiViews() : state_(tui_new_state(Network::Localhost)) { install_theme(0); }

  Screen draw(uint8_t mode, int rows, int cols) {
    Screen screen(rows, cols);
    StateLock held(*state_);
    draw_ai_panel(held, screen.window(), *state_, mode);
    return screen;
  }
  // Appends to the next free slot and raises the count. The symbol is stored as bytes plus a
  // length, so an empty symbol leaves length 0, which makes the Risk tab show the mint instead;
  // mint_byte sets that mint.
  void token(std::string_view symbol, uint64_t amount, uint8_t decimals, uint8_t mint_byte = 0x31) {
    TokenBalance& balance = state_->token_balances[state_->token_balance_count++];
    balance.amount = amount;
    balance.decimals = decimals;
    balance.mint = testing::fixture_key(mint_byte);
    std::copy(symbol.begin(), symbol.end(), balance.symbol.begin());
    balance.symbol_len = static_cast<uint8_t>(symbol.size());
  }
  void finding(uint8_t kind, uint32_t state = 0) {
    ScanFinding& f = state_->feed.findings.claim();
    f.kind = kind;
    f.state = state;
  }
  // All farms share one key. The scout test expects a row for each listed farm, so pushing the
  // same key twice must add an entry rather than replace one.
  void farm(uint64_t rate, uint64_t staked) {
    FarmAccount account;
    account.reward_rate = rate;
    account.total_staked = staked;
    state_->farms.push(testing::fixture_key(0x50), account);
  }
  // The raised amount is in billionths of a SOL: 4'900'000'000 is shown as 4.90 SOL.
  void vpool(uint32_t id, uint64_t raised, bool present = true) {
    VpoolSummary& summary = state_->vpools.slots[state_->vpools.slot_count++];
    summary.present = present;
    summary.slot.pool_id = id;
    summary.slot.sol_raised = raised;
  }

  std::unique_ptr<AppState> state_;
};

// In these cases the gauge follows the number of assets held, not their amounts: one asset fills
// all 10 cells, two fill 5 each, and three fill 3 each, since a third of 10 is 3.33.
TEST_F(AiViews, RiskRowsByAssetCount) {
  EXPECT_EQ(tui_screen_text_at(draw(1, 10, 60), 3, 0, 36), " No positions found. Connect wallet.");

  state_->sol_balance = 2'500'000'000;
  Screen screen = draw(1, 12, 60);
  EXPECT_EQ(tui_screen_row(screen, 0), tui_row_cells({{1, "Position Risk Analysis"}}, 60));
  EXPECT_EQ(cell_at(screen, 0, 1).style, palette_bold(PaletteSlot::Text));
  EXPECT_EQ(tui_screen_row(screen, 2),
            tui_row_cells({{1, "Asset"}, {12, "Amount"}, {30, "Risk"}, {49, "Action"}}, 60));
  EXPECT_EQ(
      tui_screen_row(screen, 3),
      tui_row_cells(
          {{1, "SOL"}, {12, "2.5000"}, {30, "HIGH"}, {37, "##########"}, {49, "Diversify"}}, 60));
  EXPECT_EQ(cell_at(screen, 3, 30).style, palette_bold(PaletteSlot::Offline));
  EXPECT_EQ(cell_at(screen, 3, 49).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(tui_screen_row(screen, 5), " " + std::string(58, '-') + " ");
  EXPECT_EQ(cell_at(screen, 5, 1).style, palette_style(PaletteSlot::Border));
  EXPECT_EQ(tui_screen_row(screen, 6), tui_row_cells({{1, "LP in 0 pools"}}, 60));

  // SOL and one token: the token MED, SOL LOW, the gauges at half.
  token("USDC", 12'345'678, 6);
  // 12'345'678 with 6 decimals is 12.345678, which four decimals round up to 12.3457.
  screen = draw(1, 12, 60);
  EXPECT_EQ(tui_screen_text_at(screen, 3, 30, 23), "LOW    #####-----  Hold");
  EXPECT_EQ(
      tui_screen_row(screen, 4),
      tui_row_cells(
          {{1, "USDC"}, {12, "12.3457"}, {30, "MED"}, {37, "#####-----"}, {49, "Monitor"}}, 60));
  EXPECT_EQ(cell_at(screen, 4, 30).style, palette_bold(PaletteSlot::Warning));

  // Three assets: every row LOW, a third of the gauge; a token without a symbol shows its mint.
  token("", 5, 0, 0x44);
  screen = draw(1, 12, 60);
  std::array<char, kPubkeyBase58Max> mint{};
  const std::string full(pubkey_to_base58(testing::fixture_key(0x44), mint));
  // The short form is the first four characters, two dots and the last two: 8 characters after the
  // leading blank, hence 9 cells.
  EXPECT_EQ(tui_screen_text_at(screen, 5, 0, 9),
            " " + full.substr(0, 4) + ".." + full.substr(full.size() - 2));
  for (int row = 3; row <= 5; ++row) {
    EXPECT_EQ(tui_screen_text_at(screen, row, 30, 17), "LOW    ###-------") << row;
    EXPECT_EQ(cell_at(screen, row, 30).style, palette_bold(PaletteSlot::Connected));
  }
}

// The gauge needs a window of 56 columns. At 55 it is dropped and the action moves left from
// column 49 to 40. At 56 it is back, and the action has 56 - 49 = 7 cells, so Diversify is cut to
// Diversi.
TEST_F(AiViews, RiskColumnsAt55And56) {
  state_->sol_balance = 1'000'000'000;
  Screen narrow = draw(1, 10, 55);
  EXPECT_EQ(tui_screen_text_at(narrow, 2, 40, 6), "Action");
  EXPECT_EQ(tui_screen_row(narrow, 3),
            tui_row_cells({{1, "SOL"}, {12, "1.0000"}, {30, "HIGH"}, {40, "Diversify"}}, 55));
  Screen wide = draw(1, 10, 56);
  EXPECT_EQ(tui_screen_text_at(wide, 2, 49, 6), "Action");
  EXPECT_EQ(tui_screen_text_at(wide, 3, 37, 10), "##########");
  EXPECT_EQ(tui_screen_text_at(wide, 3, 49, 7), "Diversi");
}

// Each tab counts only its own kind of finding: of the five, the three pending risk ones show on
// the Risk tab and the one opportunity on the Scout tab, where the line sits on the last row.
TEST_F(AiViews, PendingProposalCounts) {
  state_->sol_balance = 1'000'000'000;
  for (int i = 0; i < 3; ++i) finding(kFindingRisk);
  finding(kFindingRisk, 1);  // no longer pending
  finding(kFindingOpportunity);
  const Screen risk = draw(1, 12, 60);
  EXPECT_EQ(tui_screen_row(risk, 8), tui_row_cells({{1, "3 pending risk proposals"}}, 60));
  EXPECT_EQ(cell_at(risk, 8, 1).style, palette_style(PaletteSlot::Warning));
  const Screen scout = draw(2, 12, 60);
  EXPECT_EQ(tui_screen_row(scout, 11), tui_row_cells({{1, "1 pending scout proposals"}}, 60));
  EXPECT_EQ(cell_at(scout, 11, 1).style, palette_style(PaletteSlot::Info));
}

TEST_F(AiViews, ScoutRowsAndScores) {
  EXPECT_EQ(tui_screen_text_at(draw(2, 12, 60), 3, 0, 30), " Scanning for opportunities...");

  // A year of 31'536'000 seconds gives the rates: 120 * 31'536'000 / 31'536'000'000 = 0.12, and 4
  // * 31'536'000 / 31'536'000 = 4, or 400 %. The third farm comes to 0.3 %.
  farm(120, 31'536'000'000);  // 12 %
  farm(4, 31'536'000);        // 400 %
  farm(3, 31'536'000'000);    // below 10 %: not listed
  // These two straddle a score step: 4.9 SOL raised scores 90, exactly 5 scores 70.
  vpool(7, 4'900'000'000);
  vpool(8, 5'000'000'000);
  vpool(9, 50'000'000'000);  // not listed
  vpool(0, 1);               // an empty slot
  testing::PoolFields busy;
  busy.trade_count = 1'234;
  testing::tui_put_pool(*state_, testing::fixture_key(0x60), busy);
  const Screen screen = draw(2, 14, 60);
  EXPECT_EQ(tui_screen_row(screen, 0), tui_row_cells({{1, "Opportunity Scanner"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 2),
            tui_row_cells({{1, "Type"}, {12, "Opportunity"}, {46, "Score"}}, 60));
  // The score column starts at 46, and 46 + 14 reaches the width of 60, so the scores take the
  // n/100 form here. The rows come grouped: farms, virtual pools, then busy pools.
  const std::string rows[] = {
      tui_row_cells({{1, "FARM"}, {12, "APR ~12% staked:31536000000"}, {46, "6/100"}}, 60),
      tui_row_cells({{1, "FARM"}, {12, "APR ~400% staked:31536000"}, {46, "100/100"}}, 60),
      tui_row_cells({{1, "VP"}, {12, "New VP #7 (4.90 SOL raised)"}, {46, "90/100"}}, 60),
      tui_row_cells({{1, "VP"}, {12, "New VP #8 (5.00 SOL raised)"}, {46, "70/100"}}, 60),
      tui_row_cells({{1, "VOL"}, {12, "1234 trades, high activity"}, {46, "100/100"}}, 60),
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tui_screen_row(screen, 3 + i), rows[i]) << i;
  EXPECT_EQ(tui_screen_row(screen, 8), std::string(60, ' '));
  EXPECT_EQ(cell_at(screen, 3, 1).style, palette_bold(PaletteSlot::Connected));
  EXPECT_EQ(cell_at(screen, 3, 46).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 4, 46).style, palette_style(PaletteSlot::Connected));
  EXPECT_EQ(cell_at(screen, 5, 46).style, palette_style(PaletteSlot::Connected));
  EXPECT_EQ(cell_at(screen, 6, 46).style, palette_style(PaletteSlot::Warning));
  EXPECT_EQ(cell_at(screen, 5, 1).style, palette_bold(PaletteSlot::Info));
}

// No state is needed, so this plain test installs the theme itself. The gauge form needs col + 14
// to stay below the width; 84 fills 8 of the 10 cells, and the number follows at column 15 + 10 =
// 25.
TEST(AiScoreCell, GaugeOrFallback) {
  install_theme(0);
  Screen screen(1, 30);
  draw_score_cell(screen.window(), 0, 15, 84);  // 15 + 14 < 30
  EXPECT_EQ(tui_screen_text_at(screen, 0, 15, 12), "########--84");
  EXPECT_EQ(cell_at(screen, 0, 15).style.fg, palette_colour(PaletteSlot::Connected));
  EXPECT_EQ(cell_at(screen, 0, 25).style, palette_style(PaletteSlot::Connected));
  Screen tight(1, 30);
  draw_score_cell(tight.window(), 0, 16, 55);  // 16 + 14 reaches the edge
  EXPECT_EQ(tui_screen_text_at(tight, 0, 16, 7), "55/100 ");
  EXPECT_EQ(cell_at(tight, 0, 16).style, palette_style(PaletteSlot::Warning));
}

TEST_F(AiViews, DebatesBoardAndThreadLists) {
  FeedState& feed = state_->feed;
  {
    // The inner scope ends this lock before draw() takes its own.
    StateLock held(*state_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed, 0, "First thread"));
    ASSERT_TRUE(tui_chan_create_thread(held, feed, 0, "Second"));
    FeedItem item;
    item.board = 0;
    // Threads count from 0 within the board, so both posts go to "Second" and the first thread
    // keeps 0 msgs.
    item.thread = 1;
    item.set_text("x");
    tui_feed_push(held, feed, item);
    tui_feed_push(held, feed, item);
  }
  feed.relay_connected = true;
  Screen screen = draw(3, 14, 60);
  EXPECT_EQ(tui_screen_row(screen, 0), tui_row_cells({{1, "Boards"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 2),
            tui_row_cells({{1, ">"}, {3, "/defi/"}, {16, "2 threads"}, {30, "2 msgs"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 3), tui_row_cells({{3, "/quant/"}, {16, "0 threads"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 10), " " + std::string(58, '-') + " ");
  EXPECT_EQ(tui_screen_row(screen, 11),
            tui_row_cells({{1, "Enter:open  n:new  L:layout"}, {29, "  vmrchan: connected"}}, 60));
  const SkinPalette classic = skin_palette(0);
  EXPECT_EQ(cell_at(screen, 2, 3).style, (Style{classic.header, classic.background, true}));
  EXPECT_EQ(cell_at(screen, 11, 31).style.fg, classic.system);
  // A relay URL replaces the connected text and starts at column 29 itself, without the two
  // leading blanks.
  feed.relay_url.assign("wss://relay.example/vmrchan");
  EXPECT_EQ(tui_screen_text_at(draw(3, 14, 60), 11, 29, 28), "wss://relay.example/vmrchan ");

  // Another skin: its name on the header row, its colours.
  feed.social_layout = 4;
  screen = draw(3, 14, 60);
  EXPECT_EQ(tui_screen_row(screen, 0), tui_row_cells({{1, "Boards"}, {8, "Telegram"}}, 60));
  EXPECT_EQ(cell_at(screen, 0, 8).style.fg, skin_palette(4).header);

  // The threads of the board, the second selected.
  feed.social_layout = 0;
  feed.view_level = kViewThreads;
  feed.selected_thread = 1;
  screen = draw(3, 12, 60);
  EXPECT_EQ(tui_screen_row(screen, 0),
            tui_row_cells({{1, "/defi/ - Threads"}, {50, "[b:back]"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 2),
            tui_row_cells({{3, "#1"}, {8, "First thread"}, {46, "0 msgs"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 3),
            tui_row_cells({{1, ">"}, {3, "#2"}, {8, "Second"}, {46, "2 msgs"}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 5), " " + std::string(58, '-') + " ");
  EXPECT_EQ(tui_screen_row(screen, 6),
            tui_row_cells({{1, "Enter:open  n:new thread  b:back"}}, 60));
  // With the input open the composer takes the last row.
  feed.social_composer.open = true;
  feed.social_composer.text.assign("t");
  screen = draw(3, 12, 60);
  EXPECT_EQ(tui_screen_row(screen, 11), tui_row_cells({{0, "> t_"}}, 60));

  // A board without threads.
  feed.social_composer.open = false;
  feed.selected_board = 2;
  screen = draw(3, 12, 60);
  EXPECT_EQ(tui_screen_row(screen, 2),
            tui_row_cells({{1, "No threads yet. Press n to create one."}}, 60));
  EXPECT_EQ(tui_screen_row(screen, 5), " " + std::string(58, '-') + " ");
}

// One size is too low, the other too narrow; each alone must keep the view from drawing. The tiny
// SOL balance gives the Risk tab a position it could otherwise draw.
TEST_F(AiViews, TooSmallViewsStayBlank) {
  state_->sol_balance = 1;
  for (uint8_t mode = 1; mode < 4; ++mode) {
    for (auto [rows, cols] : {std::pair{2, 60}, std::pair{10, 19}}) {
      const Screen screen = draw(mode, rows, cols);
      for (const Cell& cell : screen.cells()) EXPECT_EQ(cell, Cell{}) << +mode;
    }
  }
}

}  // namespace
}  // namespace vmr::tui
