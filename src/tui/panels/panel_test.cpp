#include "tui/panels/panel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;
using testing::tui_screen_text_at;

Screen panel_test_draw(UiState& ui, PanelKind kind, int rows, int cols) {
  Screen screen(rows, cols);
  // Leftovers of an earlier frame, which the panel clears.
  screen.window().fill('#', Style{});
  StateLock held(*ui.app);
  draw_panel(held, ui, screen.window(), kind);
  return screen;
}

std::string panel_test_padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(TuiPanelDispatch, ClearsTheInteriorFirst) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;
  // Panels that draw: no cell of the earlier frame is left.
  const PanelKind drawn_kinds[] = {PanelKind::Detail, PanelKind::Wallet, PanelKind::Farms,
                                   PanelKind::ML,     PanelKind::Trade,  PanelKind::Chan,
                                   PanelKind::AI};
  for (const PanelKind kind : drawn_kinds) {
    SCOPED_TRACE(panel_label(kind));
    const Screen screen = panel_test_draw(ui, kind, 4, 20);
    for (const Cell& cell : screen.cells()) EXPECT_NE(cell.style, Style{});
  }
}

TEST(TuiPanelDispatch, DefiTabBarAndQuadView) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;

  Screen screen = panel_test_draw(ui, PanelKind::DeFi, 20, 100);
  EXPECT_EQ(tui_screen_row(screen, 0),
            panel_test_padded(" f:Farm g:Gov m:ML o:Book c:CL l:Lot v:VP i:Mig", 100));
  Style key = palette_style(PaletteSlot::Highlight);
  key.bold = true;
  Style current = palette_style(PaletteSlot::Text);
  current.bold = true;
  EXPECT_EQ(cell_at(screen, 0, 1).style, key);
  EXPECT_EQ(cell_at(screen, 0, 2).style, palette_style(PaletteSlot::Dim));
  EXPECT_EQ(cell_at(screen, 0, 3).style, current);
  EXPECT_EQ(cell_at(screen, 0, 10).style, palette_style(PaletteSlot::Dim));
  // 100 x 19 body: four boxes of 50 x 10, the current view top-left, no focus ring.
  EXPECT_EQ(tui_screen_row(screen, 1),
            "+- Farm " + std::string(42, '-') + "+- Gov " + std::string(42, '-') + "+");
  EXPECT_EQ(tui_screen_text_at(screen, 11, 0, 10), "+- ML ----");
  EXPECT_EQ(tui_screen_text_at(screen, 11, 50, 10), "+- Book --");
  EXPECT_EQ(cell_at(screen, 3, 0).style, palette_style(PaletteSlot::Border));
  EXPECT_EQ(cell_at(screen, 1, 3).style, palette_style(PaletteSlot::Dim));

  // With sub-tab 5 current: 5, 0, 1, 2.
  ui.defi_tab = 5;
  screen = panel_test_draw(ui, PanelKind::DeFi, 20, 100);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 8), "+- Lot -");
  EXPECT_EQ(tui_screen_text_at(screen, 1, 50, 9), "+- Farm -");
  EXPECT_EQ(tui_screen_text_at(screen, 11, 0, 8), "+- Gov -");
  EXPECT_EQ(tui_screen_text_at(screen, 11, 50, 7), "+- ML -");
  EXPECT_EQ(cell_at(screen, 0, 33).style, current);  // "Lot"

  // 79 columns: the single current view (the lotteries' title from row 1), no boxes.
  screen = panel_test_draw(ui, PanelKind::DeFi, 20, 79);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 16), " 2 lottery(ies) ");
  for (int row = 1; row < 20; ++row) {
    EXPECT_EQ(tui_screen_row(screen, row).find('+'), std::string::npos) << "row " << row;
  }
  // Too low for the quad (a 15-row body) likewise.
  screen = panel_test_draw(ui, PanelKind::DeFi, 16, 100);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 16), " 2 lottery(ies) ");

  // A narrow bar stops at the first tab that would not fit.
  screen = panel_test_draw(ui, PanelKind::DeFi, 3, 20);
  EXPECT_EQ(tui_screen_row(screen, 0), " f:Farm g:Gov m:ML  ");
}

TEST(TuiPanelDispatch, AiTabBarRelayMarksAndSplit) {
  testing::TuiFilledUi filled;
  const auto& state = filled.state;
  UiState& ui = filled.ui;

  Screen screen = panel_test_draw(ui, PanelKind::AI, 30, 120);
  const std::string bar = " t:Trader r:Risk s:Scout d:Debates";
  EXPECT_EQ(tui_screen_row(screen, 0), panel_test_padded(bar, 120));
  // The Trader tab at full size: the chat fills the body, no boxes.
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 25), " ready |ws s:123456 0msg ");
  EXPECT_EQ(tui_screen_text_at(screen, 1, 109, 10), "Enter:chat");

  // Debates at 120 x 30: the chat in 60 % on the left, the board in 40 % on the right.
  ui.ai_mode = 3;
  state->feed.relay_connected = true;
  screen = panel_test_draw(ui, PanelKind::AI, 30, 120);
  EXPECT_EQ(tui_screen_row(screen, 0),
            panel_test_padded(bar, 102) + panel_test_padded("vmrchan", 18));
  EXPECT_EQ(cell_at(screen, 0, 102).style, palette_style(PaletteSlot::Connected));
  EXPECT_EQ(tui_screen_row(screen, 1),
            "+- Trader " + std::string(62, '-') + "+- Debates " + std::string(36, '-') + "+");

  // An identity without a connection; the composer's mark over it whatever the width.
  state->feed.relay_connected = false;
  state->feed.relay_identity.present = true;
  screen = panel_test_draw(ui, PanelKind::AI, 30, 120);
  EXPECT_EQ(tui_screen_text_at(screen, 0, 102, 10), "vmrchan...");
  EXPECT_EQ(cell_at(screen, 0, 102).style, palette_style(PaletteSlot::Dim));
  state->feed.social_composer.open = true;
  screen = panel_test_draw(ui, PanelKind::AI, 30, 40);
  EXPECT_EQ(tui_screen_text_at(screen, 0, 22, 7), "[INPUT]");
  Style input = palette_style(PaletteSlot::Warning);
  input.bold = true;
  EXPECT_EQ(cell_at(screen, 0, 22).style, input);
  EXPECT_EQ(tui_screen_row(screen, 0), panel_test_padded(" t:Trader r:Risk s:Sco[INPUT]bates", 40));
  // Without the composer: the bar ends at 35, too close to the edge for the relay mark.
  state->feed.social_composer.open = false;
  screen = panel_test_draw(ui, PanelKind::AI, 30, 40);
  EXPECT_EQ(tui_screen_row(screen, 0), panel_test_padded(bar, 40));

  // Narrower than 80: the current tab alone, no boxes.
  screen = panel_test_draw(ui, PanelKind::AI, 30, 79);
  EXPECT_EQ(tui_screen_row(screen, 1), panel_test_padded(" Boards", 79));
}

}  // namespace
}  // namespace vmr::tui
