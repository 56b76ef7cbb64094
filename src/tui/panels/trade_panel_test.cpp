// The Trade panel as screens: the pair selector and its filter, the compact and wide bodies, the
// chart cell without candles, the route comparison's gain text and the key-hint bar.
#include "tui/panels/trade_panel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;
using testing::TuiFixtureKeys;

// Draws the real panel from a filled state onto an in-memory screen. Each test gets its own
// fixture object, so changes to the form last across the draws of one test but do not reach the
// next.
class TradePanelScreen : public ::testing::Test {
 protected:
  // Fixes the theme before each test, since some checks compare cell colours with the palette.
  void SetUp() override { install_theme(0); }

  // Draws the panel on a screen of `cols` x `rows` and gives the screen's text.
  std::string draw(int cols, int rows) {
    screen_.resize(rows, cols);
    StateLock held(*filled_.state);
    draw_trade_panel(held, screen_.window(), *filled_.state, filled_.ui.trade);
    return screen_text(screen_);
  }
  // Both fields are needed: the panel ignores the pool address while has_pool is false.
  void select(const Pubkey& pool) {
    filled_.ui.trade.pool = pool;
    filled_.ui.trade.has_pool = true;
  }
  // The cell where `text` first appears on the screen, or (-1, -1).
  std::pair<int, int> find(std::string_view text) const {
    for (int row = 0; row < screen_.rows(); ++row) {
      const size_t at = tui_screen_row(screen_, row).find(text);
      if (at != std::string::npos) return {row, static_cast<int>(at)};
    }
    return {-1, -1};
  }
  // Builds the expected label with the same function the list uses, so a test need not spell it
  // out. The pool must be in the map, because the lookup result is dereferenced at once.
  std::string pair_of(const Pubkey& pool) {
    StateLock held(*filled_.state);
    std::array<char, kPairLabelSize> buffer;
    return std::string(pool_pair_label(*pool_by_key(held, filled_.state->pool_map, pool), buffer));
  }

  testing::TuiFilledUi filled_;
  Screen screen_;
};

TEST_F(TradePanelScreen, ThePairSelectorListsOnlyPoolsWithBalancesAndFiltersWithoutCase) {
  const std::string text = draw(60, 12);
  EXPECT_NE(text.find(" Select a trading pair"), std::string::npos) << text;
  EXPECT_NE(text.find(" j/k: navigate  Enter: select  /: filter"), std::string::npos);
  EXPECT_NE(text.find("USDT/USDC"), std::string::npos) << text;
  EXPECT_NE(text.find("SOL/USDC"), std::string::npos);
  EXPECT_NE(text.find(pair_of(TuiFixtureKeys::pool_unknown())), std::string::npos);
  EXPECT_EQ(text.find(pair_of(TuiFixtureKeys::pool_empty())), std::string::npos) << text;

  // search_open only brings up the prompt line; the filtering comes from the search text itself.
  filled_.ui.trade.search_open = true;
  filled_.ui.trade.search.assign("sol");
  const std::string filtered = draw(60, 12);
  EXPECT_NE(filtered.find(" /: sol_"), std::string::npos) << filtered;
  EXPECT_NE(filtered.find("SOL/USDC"), std::string::npos) << filtered;
  EXPECT_EQ(filtered.find("USDT/USDC"), std::string::npos);

  filled_.ui.trade.search.assign("zzz");
  EXPECT_NE(draw(60, 12).find(" No matching pairs"), std::string::npos);
}

TEST_F(TradePanelScreen, SixtyNineColumnsDrawTheCompactBodySeventyTheGrid) {
  select(TuiFixtureKeys::pool_sol_usdc());
  struct Case {
    int cols;
    int rows;  // the body is two rows lower
    bool grid;
  };
  // One case on each side of the limits: 69 columns fail on width, 70 by 16 just meets both limits
  // with a body of 14 rows, and 70 by 15 fails on height with 13.
  for (const Case c : {Case{69, 16, false}, Case{70, 16, true}, Case{70, 15, false}}) {
    SCOPED_TRACE(c.cols * 100 + c.rows);
    const std::string text = draw(c.cols, c.rows);
    EXPECT_EQ(text.find("+- Chart ---") != std::string::npos, c.grid) << text;
    EXPECT_EQ(text.find(" 24h Chart") != std::string::npos, !c.grid) << text;
    // Position 0 shows that the title starts the row in either layout, and that the pool's amp is
    // at least 2.
    EXPECT_EQ(tui_screen_row(screen_, 0).find(" SOL/USDC stable "), 0u) << text;
  }
}

TEST_F(TradePanelScreen, WithoutCandlesTheChartSaysSoAndTheTitleShowsNoPrice) {
  select(TuiFixtureKeys::pool_sol_usdc());
  // 100 by 24 is large enough for the grid, whose chart cell has the message; the compact body
  // simply leaves its chart out.
  const std::string text = draw(100, 24);
  EXPECT_NE(text.find(" No candle data yet"), std::string::npos) << text;
  EXPECT_NE(text.find(" Candles update on swaps"), std::string::npos);
  // Straight from the kind to the TVL.
  EXPECT_NE(tui_screen_row(screen_, 0).find(" stable | TVL: "), std::string::npos)
      << tui_screen_row(screen_, 0);
}

TEST_F(TradePanelScreen, TheRouteGainShowsFromOnePercent) {
  select(TuiFixtureKeys::pool_sol_usdc());
  TradeForm& form = filled_.ui.trade;
  form.route_view = true;
  // The comparison is drawn from the form alone, so filling in the routes by hand replaces a route
  // search.
  form.routes.direct_out = 1000;
  form.routes.two_hop.valid = 1;
  form.routes.two_hop.hops = 2;
  form.routes.two_hop.label.assign("SOL -> USDT -> USDC");
  struct Case {
    uint64_t out;
    bool gain;
  };
  // Both outputs beat the direct 1000, so both are coloured as better and offer the execute key.
  // Only 1010 reaches a full percent: 10 * 100 / 1000 = 1, while a gain of 5 stays below it.
  for (const Case c : {Case{1005, false}, Case{1010, true}}) {
    SCOPED_TRACE(c.out);
    form.routes.two_hop.final_out = c.out;
    const std::string text = draw(100, 24);
    const auto [row, col] = find("   Output: " + std::to_string(c.out));
    ASSERT_GE(row, 0) << text;
    // Column + 3 skips the three leading spaces and lands on the "O" of "Output".
    EXPECT_EQ(cell_at(screen_, row, col + 3).style.fg, palette_colour(PaletteSlot::Positive));
    EXPECT_EQ(text.find(" (+1%)") != std::string::npos, c.gain) << text;
    EXPECT_NE(text.find(" Direct:  1000"), std::string::npos);
    EXPECT_NE(text.find(" c:Execute best  r:Close"), std::string::npos);
    EXPECT_NE(tui_screen_row(screen_, 23).find(" j/k:Nav  /:Filter  r:Routes  c:Execute"),
              std::string::npos);
  }
  // The form's hint wins while the form has the keys, whatever the route view.
  form.focus = 1;
  draw(100, 24);
  EXPECT_EQ(tui_screen_row(screen_, 23).find(" Tab:Pairs  b/s:Side  m/l:Type  0-9:Input"), 0u);
}

TEST_F(TradePanelScreen, TheOrderFormShowsTheAmountBoxAndTheStatus) {
  select(TuiFixtureKeys::pool_sol_usdc());
  TradeForm& form = filled_.ui.trade;
  form.focus = 1;
  form.amount_entry_open = true;
  form.amount.assign("1.5");
  form.confirm_pending = true;
  form.status.assign("TX confirmed!");
  const std::string text = draw(100, 24);
  // USDC is the pool's second token, so this label also shows that the form's direction is BUY.
  EXPECT_NE(text.find(" Amount (USDC):"), std::string::npos) << text;
  EXPECT_NE(text.find(" Press Enter to confirm"), std::string::npos);
  // The match begins with the blank column left of the box, so the digit 1 is at col + 1, where
  // the entry background must show.
  const auto [row, col] = find(" 1.5_");
  ASSERT_GE(row, 0) << text;
  EXPECT_EQ(cell_at(screen_, row, col + 1).style.bg, Colour::hex(0x1F2A3A));
  const auto [status_row, status_col] = find("TX confirmed!");
  // The amount box is on row 4 of the cell and a market order's status text on row 7, hence three
  // rows lower. The confirmation prompt is on the row between the blank one and the status.
  EXPECT_EQ(status_row, row + 3);
  EXPECT_EQ(cell_at(screen_, status_row, status_col).style.fg,
            palette_colour(PaletteSlot::Positive));
}

}  // namespace
}  // namespace vmr::tui
