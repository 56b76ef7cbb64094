/*
 * Draws frames into in-memory screens and compares the text, the cell styles and the recorded hit
 * rectangles with fixed expected values. A test sets fields of a UiState and its AppState, draws
 * through one helper that takes the state lock, then reads the returned screen and the rectangles
 * the draw left in the UiState. Several tests draw repeatedly from one state, so a later step
 * starts from what the earlier one left and the order of the steps matters. The choice of overlay
 * is tested without drawing.
 */
#include "tui/view/frame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;
using testing::tui_screen_text_at;

// A frame of `ui` on a fresh rows x cols screen.
Screen frame_test_draw(UiState& ui, int rows, int cols) {
  // Needs `ui.app` set, since the lock is taken on it. The lock ends with this call, so a test may
  // change the state between frames; the hit rectangles stay behind in `ui`.
  Screen screen(rows, cols);
  StateLock held(*ui.app);
  draw_frame(held, ui, screen.window());
  return screen;
}

// Only the given kinds visible.
void frame_test_show(UiState& ui, std::initializer_list<PanelKind> kinds) {
  // Clearing first makes the list exact, and an empty list hides every panel. The focus index is
  // left as it was, so it can end up past the last visible panel.
  ui.panel_visible.fill(false);
  for (const PanelKind kind : kinds) ui.panel_visible[static_cast<size_t>(kind)] = true;
}

// Hit rectangle `i` as {x, y, width, height}.
std::array<int, 4> frame_test_rect(const UiState& ui, size_t i) {
  // `i` is not compared with `rect_count`, so an entry beyond the count would be returned as well;
  // callers check the count first.
  const PanelRect& r = ui.panel_rects[i];
  return {r.x, r.y, r.width, r.height};
}

TEST(TuiFrame, StatusBarRows) {
  auto state = tui_new_state(Network::Devnet);
  testing::tui_put_pools(*state, 12);
  state->current_slot = 123'456'789;
  UiState ui;
  ui.app = state.get();
  const int last = 9;

  struct Case {
    const char* name;
    std::function<void()> set;
    int cols;
    std::string row;
    int live_col;
    PaletteSlot live_colour;
  };
  // 28 characters long, which is why the live-data symbol stands at column 28. Dashes fill what is
  // left: in the first row 28 + 16 for "* WS | 12 pools " leave 36 of 80 columns.
  const std::string head = "- devnet | Slot 123456789 | ";
  // The setters capture `state` and `ui` by reference and add up: "a poll succeeded" sets only
  // `reachable` and relies on the socket flag and the attempt count cleared by the two cases
  // before it. Reordering the rows would break their expectations.
  const Case cases[] = {
      {"WebSocket up", [&] { state->ws_live = true; }, 80,
       head + "* WS | 12 pools " + std::string(36, '-'), 28, PaletteSlot::Connected},
      {"three failed attempts",
       [&] {
         state->ws_live = false;
         state->reconnect_count = 3;
       },
       80, head + "~ WS#3 | 12 pools " + std::string(34, '-'), 28, PaletteSlot::Warning},
      {"offline",
       [&] {
         state->reconnect_count = 0;
         state->reachable = false;
       },
       80, head + "- OFF | 12 pools " + std::string(35, '-'), 28, PaletteSlot::Offline},
      {"a poll succeeded", [&] { state->reachable = true; }, 80,
       head + "~ HTTP | 12 pools " + std::string(34, '-'), 28, PaletteSlot::Warning},
      {"tiled hint", [] {}, 110,
       head + "~ HTTP | 12 pools " + std::string(4, '-') +
           " Esc:Menu Space:Full Tab:Focus 0-9:Toggle `:Console ?:Help -",
       28, PaletteSlot::Warning},
      {"full-screen hint", [&] { ui.zoomed = true; }, 100,
       head + "~ HTTP | 12 pools " + std::string(10, '-') +
           " Space:Collapse Esc:Collapse q:Quit ?:Help -",
       28, PaletteSlot::Warning},
      {"split hint",
       [&] {
         // Still set by the full-screen case before; left on, two layout modes would be active at
         // once.
         ui.zoomed = false;
         ui.split = true;
       },
       110,
       head + "~ HTTP | 12 pools " + std::string(9, '-') +
           " Space:Unsplit H:HSplit V:VSplit Tab:Focus 0-9:Toggle -",
       28, PaletteSlot::Warning},
      {"quit pending replaces the hint",
       [&] {
         // The prompt with its closing dash takes 24 columns: 46 of text, 30 dashes and 24 make
         // 100.
         ui.split = false;
         ui.overlays.quit_pending = true;
       },
       100, head + "~ HTTP | 12 pools " + std::string(30, '-') + " Press q again to quit -", 28,
       PaletteSlot::Warning},
      {"relay connected",
       [&] {
         ui.overlays.quit_pending = false;
         state->feed.relay_connected = true;
       },
       80, head + "~ HTTP | 12 pools | vmrchan " + std::string(24, '-'), 28, PaletteSlot::Warning},
      {"relay identity only",
       [&] {
         // With the connection gone, a present identity alone keeps the relay segment, which then
         // ends in three dots.
         state->feed.relay_connected = false;
         state->feed.relay_identity.present = true;
       },
       80, head + "~ HTTP | 12 pools | vmrchan... " + std::string(21, '-'), 28,
       PaletteSlot::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    const Screen screen = frame_test_draw(ui, last + 1, c.cols);
    EXPECT_EQ(tui_screen_row(screen, last), c.row);
    // Column 0 is the leading dash and column 2 the first letter of the network name.
    EXPECT_EQ(cell_at(screen, last, 0).style, palette_style(PaletteSlot::Border));
    EXPECT_EQ(cell_at(screen, last, 2).style, palette_style(PaletteSlot::Info));
    EXPECT_EQ(cell_at(screen, last, c.live_col).style, palette_style(c.live_colour));
  }
}

TEST(TuiFrame, QuitPromptOnAHundredColumns) {
  testing::TuiFilledUi filled;
  const auto& state = filled.state;
  UiState& ui = filled.ui;
  ui.overlays.quit_pending = true;
  const Screen screen = frame_test_draw(ui, 20, 100);
  // The text takes 45 columns and the dashes 31, so the prompt starts at column 76.
  EXPECT_EQ(tui_screen_row(screen, 19), "- localhost | Slot 123456 | ~ HTTP | 4 pools " +
                                            std::string(31, '-') + " Press q again to quit -");
  Style prompt = palette_style(PaletteSlot::Warning);
  prompt.bold = true;
  // Columns 76 and 98 are the blanks on either side of the words, so the bold warning style has to
  // cover them too.
  EXPECT_EQ(cell_at(screen, 19, 76).style, prompt);
  EXPECT_EQ(cell_at(screen, 19, 98).style, prompt);

  // Without room for it (c + 25 not below the width) nothing replaces the dashes.
  state->feed.relay_identity.present = true;
  // The relay segment lengthens the text to 58 columns, and 58 + 25 = 83 is exactly the width, so
  // the prompt is left out by one column.
  const Screen narrow = frame_test_draw(ui, 20, 83);
  EXPECT_EQ(tui_screen_row(narrow, 19),
            "- localhost | Slot 123456 | ~ HTTP | 4 pools | vmrchan... " + std::string(25, '-'));
}

TEST(TuiFrame, TiledPanelsAndHitRectangles) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;
  // Stats, Pools, Wallet and Events: 2 x 2, the Pools panel focused.
  ui.focus = 1;
  // One row goes to the status bar, leaving 80 x 20. Neighbouring boxes share a border line:
  // borders fall on columns 0, 20 and 79 and on rows 0, 10 and 19. The rectangles hold interiors
  // only, such as columns 21 to 78 for the 58 of Pools.
  const Screen screen = frame_test_draw(ui, 21, 80);
  ASSERT_EQ(ui.rect_count, 4);
  const PanelKind kinds[] = {PanelKind::Stats, PanelKind::Pools, PanelKind::Wallet,
                             PanelKind::Events};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ui.rect_kinds[i], static_cast<uint8_t>(kinds[i])) << i;
  // Column weights 1 (Stats, Wallet) and 3 (Pools 3, Events 2): 25 % and 75 %.
  EXPECT_EQ(frame_test_rect(ui, 0), (std::array<int, 4>{1, 1, 19, 9}));
  EXPECT_EQ(frame_test_rect(ui, 1), (std::array<int, 4>{21, 1, 58, 9}));
  EXPECT_EQ(frame_test_rect(ui, 2), (std::array<int, 4>{1, 11, 19, 8}));
  EXPECT_EQ(frame_test_rect(ui, 3), (std::array<int, 4>{21, 11, 58, 8}));
  EXPECT_EQ(tui_screen_text_at(screen, 0, 0, 12), "+- 1:Stats -");
  EXPECT_EQ(tui_screen_text_at(screen, 0, 20, 12), "+- 2:Pools -");
  // Titles begin three columns into the box, at 23 for the focused Pools and at 3 for Stats.
  EXPECT_TRUE(cell_at(screen, 0, 23).style.bold);
  EXPECT_FALSE(cell_at(screen, 0, 3).style.bold);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 1, 10), " Pools:  4");
  EXPECT_EQ(tui_screen_text_at(screen, 2, 21, 16), ">USDT/USDC   170");
  EXPECT_EQ(tui_screen_text_at(screen, 11, 21, 14), " Recent Events");

  // Every frame rebuilds the list.
  frame_test_show(ui, {PanelKind::Pools});
  frame_test_draw(ui, 21, 80);
  EXPECT_EQ(ui.rect_count, 1);
  // A single tile takes the whole 80 x 20 area, less one border cell on each side.
  EXPECT_EQ(frame_test_rect(ui, 0), (std::array<int, 4>{1, 1, 78, 18}));
}

TEST(TuiFrame, NinePanelsOnEightyByTen) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;
  // Every kind but Trade: columns of weights 3, 3, 2 and 2, each at least 16 wide.
  frame_test_show(
      ui, {PanelKind::Stats, PanelKind::Pools, PanelKind::Detail, PanelKind::Wallet,
           PanelKind::Events, PanelKind::Farms, PanelKind::ML, PanelKind::DeFi, PanelKind::AI});
  // The area is 9 rows high, and four columns put the nine panels in rows of four, four and one,
  // so just the ninth panel falls in the row that is too low.
  const Screen screen = frame_test_draw(ui, 10, 80);
  // Rows of 3, 3 and 3: the first two rows' boxes are 4 high, the third's 3, below the minimum.
  ASSERT_EQ(ui.rect_count, 8);
  // Trade, the hidden kind, is entry 0 of the tab order, hence the offset of one.
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(ui.rect_kinds[i], static_cast<uint8_t>(kPanelTabOrder[i + 1])) << i;
  // Entry 4 is the first box of the second row. It spans rows 3 to 6 and shares row 3 with the box
  // above, which leaves two interior rows from row 4.
  EXPECT_EQ(frame_test_rect(ui, 4)[1], 4);
  EXPECT_EQ(frame_test_rect(ui, 4)[3], 2);
  EXPECT_EQ(tui_screen_text_at(screen, 6, 0, 1), "+");
  // The ninth panel's rows stay blank instead of showing a clipped box; row 9 is the status bar.
  EXPECT_EQ(tui_screen_row(screen, 7), std::string(80, ' '));
  EXPECT_EQ(tui_screen_row(screen, 8), std::string(80, ' '));
}

TEST(TuiFrame, FocusPastTheEndDrawsNoRing) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;
  // Four panels are visible, so index 9 selects none of them.
  ui.focus = 9;
  const Screen screen = frame_test_draw(ui, 21, 80);
  const Style border = palette_style(PaletteSlot::Border);
  for (const int row : {0, 10, 19}) {
    for (int col = 0; col < 80; ++col) {
      const uint32_t ch = cell_at(screen, row, col).ch;
      // Titles interrupt these rows with their own styles, so only the line characters are
      // compared.
      if (ch == U'+' || ch == U'-') {
        EXPECT_EQ(cell_at(screen, row, col).style, border) << col;
      }
    }
  }
  // The vertical lines carry no title, so whole columns can be compared, down to the last row
  // above the status bar.
  for (int row = 0; row < 20; ++row) {
    for (const int col : {0, 20, 79}) EXPECT_EQ(cell_at(screen, row, col).style, border) << row;
  }
}

TEST(TuiFrame, FullScreenAndSplits) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;

  ui.zoomed = true;
  // The full-screen panel is named by its kind, not by an index in tab order.
  ui.zoom_kind = static_cast<uint8_t>(PanelKind::Events);
  Screen screen = frame_test_draw(ui, 12, 60);
  ASSERT_EQ(ui.rect_count, 1);
  // Unlike a tile's rectangle, this one includes the border: all 60 columns and the 11 rows above
  // the status bar.
  EXPECT_EQ(frame_test_rect(ui, 0), (std::array<int, 4>{0, 0, 60, 11}));
  EXPECT_EQ(ui.rect_kinds[0], static_cast<uint8_t>(PanelKind::Events));
  EXPECT_EQ(tui_screen_row(screen, 0), "+- 5:Events " + std::string(47, '-') + "+");
  EXPECT_EQ(cell_at(screen, 5, 0).style, palette_style(PaletteSlot::Focus));
  EXPECT_EQ(tui_screen_text_at(screen, 1, 1, 14), " Recent Events");

  // A vertical split with one visible panel: the other half stays blank.
  ui.zoomed = false;
  ui.split = true;
  frame_test_show(ui, {PanelKind::Stats});
  screen = frame_test_draw(ui, 12, 60);
  ASSERT_EQ(ui.rect_count, 1);
  EXPECT_EQ(frame_test_rect(ui, 0), (std::array<int, 4>{0, 0, 30, 11}));
  EXPECT_EQ(tui_screen_row(screen, 0),
            "+- 1:Stats " + std::string(18, '-') + "+" + std::string(30, ' '));
  for (int row = 1; row < 11; ++row)
    EXPECT_EQ(tui_screen_text_at(screen, row, 30, 30), std::string(30, ' ')) << row;

  // A horizontal split: the focused Events panel on top, the other two tiled below, no ring.
  ui.split_horizontal = true;
  frame_test_show(ui, {PanelKind::Stats, PanelKind::Pools, PanelKind::Events});
  ui.focus = 2;
  screen = frame_test_draw(ui, 21, 60);
  ASSERT_EQ(ui.rect_count, 3);
  EXPECT_EQ(ui.rect_kinds[0], static_cast<uint8_t>(PanelKind::Events));
  // The 20 rows above the status bar split into 10 and 10. The primary comes first in the list,
  // border included; the tiles follow as interiors. A quarter of 60 columns puts the tiles' shared
  // border at column 15.
  EXPECT_EQ(frame_test_rect(ui, 0), (std::array<int, 4>{0, 0, 60, 10}));
  EXPECT_EQ(ui.rect_kinds[1], static_cast<uint8_t>(PanelKind::Stats));
  EXPECT_EQ(frame_test_rect(ui, 1), (std::array<int, 4>{1, 11, 14, 8}));
  EXPECT_EQ(ui.rect_kinds[2], static_cast<uint8_t>(PanelKind::Pools));
  EXPECT_EQ(frame_test_rect(ui, 2), (std::array<int, 4>{16, 11, 43, 8}));
  EXPECT_EQ(tui_screen_text_at(screen, 10, 0, 12), "+- 1:Stats -");
  EXPECT_EQ(cell_at(screen, 10, 0).style, palette_style(PaletteSlot::Border));
  EXPECT_EQ(cell_at(screen, 10, 3).style, palette_style(PaletteSlot::Dim));

  // Focus past the end: the first visible kind is the primary.
  ui.focus = 7;
  frame_test_draw(ui, 21, 60);
  EXPECT_EQ(ui.rect_kinds[0], static_cast<uint8_t>(PanelKind::Stats));

  // Below 8 x 4 a split draws nothing and records nothing.
  screen = frame_test_draw(ui, 4, 60);
  EXPECT_EQ(ui.rect_count, 0);
  EXPECT_EQ(tui_screen_row(screen, 0), std::string(60, ' '));
}

TEST(TuiFrame, NoVisiblePanelLeavesTheAreaBlank) {
  testing::TuiFilledUi filled;
  UiState& ui = filled.ui;
  // A stale count, so that a frame which left the list untouched would be noticed.
  ui.rect_count = 3;
  frame_test_show(ui, {});
  const Screen screen = frame_test_draw(ui, 10, 60);
  EXPECT_EQ(ui.rect_count, 0);
  for (int row = 0; row < 9; ++row) EXPECT_EQ(tui_screen_row(screen, row), std::string(60, ' '));
}

TEST(TuiFrame, OverlayChoice) {
  UiState ui;
  struct Case {
    const char* name;
    std::function<void()> set;
    int width;
    int height;
    FrameOverlay overlay;
  };
  // The flags are opened from the lowest precedence to the highest and none is closed again, so a
  // case shows that the overlay it opens wins over those already open. The last two cases change
  // only the size.
  const Case cases[] = {
      {"nothing open", [] {}, 80, 30, FrameOverlay::None},
      {"switcher without a store", [&] { ui.panels.wallet.switcher_open = true; }, 80, 30,
       FrameOverlay::None},
      {"switcher with a wallet",
       [&] {
         // `switcher_open` is still set from the case before; an unlocked store with one default
         // entry is what lets the switcher show.
         ui.wallet_unlocked = true;
         ui.wallet_store.entries.resize(1);
       },
       80, 30, FrameOverlay::WalletSwitcher},
      {"unlock", [&] { ui.unlock_prompt_open = true; }, 80, 30, FrameOverlay::Unlock},
      {"help", [&] { ui.overlays.help_open = true; }, 80, 30, FrameOverlay::Help},
      {"menu", [&] { ui.overlays.menu_open = true; }, 80, 30, FrameOverlay::Menu},
      {"settings", [&] { ui.overlays.settings_open = true; }, 72, 26, FrameOverlay::Settings},
      {"settings on 70 x 40 shows the menu", [] {}, 70, 40, FrameOverlay::Menu},
      {"settings on 80 x 25 shows the menu", [] {}, 80, 25, FrameOverlay::Menu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // 72 x 26 is the smallest size that shows the settings; 70 x 40 fails on the width alone and
    // 80 x 25 on the height alone.
    EXPECT_EQ(frame_overlay(ui, c.width, c.height), c.overlay);
  }
}

}  // namespace
}  // namespace vmr::tui
