/*
 * Draws overlays into small in-memory screens and checks their text and cell styles at exact
 * positions. Each test fills a UiState by hand, passes the window of a fresh Screen to one draw
 * function, and reads the result back as whole text, row strings, slices or single cells. Sizes
 * are chosen so that placement, clipping and column limits can be worked out by hand. Where the
 * choice of overlay matters, frame_overlay is asked directly, because the draw functions are
 * called here without going through it.
 */
#include "tui/ui/overlays.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/tui_screen.hpp"
#include "tui/ui/themes.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::tui_screen_text_at;

// The screen's rows as text.
std::vector<std::string> overlay_rows(const Screen& screen) {
  // Index r is screen row r, since getline drops the line ends. The tests cut these strings with
  // substr, which counts bytes, so an offset equals a column only while the row holds one-byte
  // characters.
  std::vector<std::string> rows;
  std::istringstream in(screen_text(screen));
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// Expected on the cursor row, the current page tab and preview lines whose highlight flag is set.
Style overlay_highlight() { return palette_style(PaletteSlot::AccentText, PaletteSlot::Accent); }
// Expected on the other page tabs, the brackets around a value and plain preview lines.
Style overlay_dim() { return palette_style(PaletteSlot::Dim, PaletteSlot::Background); }

std::unique_ptr<UiState> overlay_ui() { return std::make_unique<UiState>(); }

// A UiState with the settings window open on `page`.
std::unique_ptr<UiState> overlay_settings_ui(uint8_t page) {
  // Both flags are set because settings sit behind the menu's OPTIONS entry; with both on,
  // frame_overlay decides by screen size which one shows.
  auto ui = overlay_ui();
  ui->overlays.menu_open = true;
  ui->overlays.settings_open = true;
  ui->overlays.settings_page = page;
  return ui;
}

TEST(TuiOverlays, BoxPrimitives) {
  const Style border = palette_style(PaletteSlot::Info, PaletteSlot::PopupBackground);
  const Style fill = palette_style(PaletteSlot::Text, PaletteSlot::PopupBackground);
  // Screen takes rows before columns, and cell_at takes row before column, but the box functions
  // take x before y. Here the box covers columns 1 to 5 and rows 1 to 4 of a screen 6 rows high
  // and 8 wide.
  Screen screen(6, 8);
  draw_box(screen.window(), 1, 1, 5, 4, border);
  EXPECT_EQ(screen_text(screen),
            "        \n"
            " +---+  \n"
            " |   |  \n"
            " |   |  \n"
            " +---+  \n"
            "        \n");
  EXPECT_EQ(cell_at(screen, 2, 2).style, (Style{Colour::terminal_default(), kPopupColour}));
  EXPECT_EQ(cell_at(screen, 1, 1).style, border);

  // A box reaching past the window's last row stops there.
  Screen cut(3, 6);
  // Five rows are asked for and three exist, so the top edge and two side rows appear and the
  // bottom edge is lost rather than moved up.
  draw_box(cut.window(), 0, 0, 4, 5, border);
  EXPECT_EQ(screen_text(cut), "+--+  \n|  |  \n|  |  \n");

  Screen popup(4, 6);
  draw_popup_box(popup.window(), 0, 0, 6, 4, border, fill);
  EXPECT_EQ(screen_text(popup), "+----+\n|    |\n|    |\n+----+\n");
  // Row 1, column 3 lies inside and takes the fill; row 3, column 5 is the bottom right corner and
  // keeps the border style.
  EXPECT_EQ(cell_at(popup, 1, 3).style, fill);
  EXPECT_EQ(cell_at(popup, 3, 5).style, border);
}

TEST(TuiOverlays, MenuPlacementAndCursor) {
  auto ui = overlay_ui();
  ui->overlays.menu_open = true;
  ui->overlays.menu_cursor = 1;

  // 80 x 24: centred at (23, 7).
  Screen screen(24, 80);
  // The menu is 34 columns by 10 rows: (80 - 34) / 2 = 23 and (24 - 10) / 2 = 7. Its 18-cell title
  // starts 8 columns in, at 31, and the blank before the name is already bold.
  draw_menu_overlay(screen.window(), *ui);
  EXPECT_EQ(tui_screen_text_at(screen, 7, 23, 34), "+------- Velmor Dashboard -------+");
  EXPECT_TRUE(cell_at(screen, 7, 31).style.bold);
  EXPECT_EQ(tui_screen_text_at(screen, 10, 36, 7), "OPTIONS");
  // Entries stand on every second row, 10, 12 and 14, so cursor 1 is row 12. The "> " marker takes
  // the two columns before the label at 36.
  EXPECT_EQ(tui_screen_text_at(screen, 12, 34, 6), "> HELP");
  EXPECT_EQ(cell_at(screen, 12, 34).style, overlay_highlight());
  EXPECT_EQ(cell_at(screen, 14, 36).style,
            palette_style(PaletteSlot::Text, PaletteSlot::PopupBackground));
  EXPECT_EQ(tui_screen_text_at(screen, 16, 23, 34), "+--------------------------------+");

  // 38 columns and 14 rows: the menu starts at column 2, row 2.
  Screen narrow(14, 38);
  draw_menu_overlay(narrow.window(), *ui);
  EXPECT_EQ(cell_at(narrow, 2, 2).ch, U'+');
  EXPECT_EQ(cell_at(narrow, 2, 1).ch, U' ');
  EXPECT_EQ(tui_screen_text_at(narrow, 2, 10, 18), " Velmor Dashboard ");

  // The settings flag on a 70 x 40 screen still shows the menu: the window needs 72 x 26.
  ui->overlays.settings_open = true;
  // frame_overlay takes columns before rows, the reverse of Screen. 40 rows are enough but 70
  // columns are not; exactly 72 x 26 is accepted.
  EXPECT_EQ(frame_overlay(*ui, 70, 40), FrameOverlay::Menu);
  EXPECT_EQ(frame_overlay(*ui, 72, 26), FrameOverlay::Settings);
  Screen small(40, 70);
  draw_menu_overlay(small.window(), *ui);
  // Centred again: row (40 - 10) / 2 = 15, and column (70 - 34) / 2 = 18 plus 8 for the title.
  EXPECT_EQ(tui_screen_text_at(small, 15, 26, 18), " Velmor Dashboard ");
}

TEST(TuiOverlays, SettingsPageRowsAndValues) {
  auto ui = overlay_settings_ui(0);
  ui->overlays.settings_row = 1;
  Screen screen(26, 72);  // x = 2, y = 2
  draw_settings_overlay(screen.window(), *ui);
  EXPECT_EQ(tui_screen_text_at(screen, 3, 4, 60),
            "1:General  2:Layouts  3:Themes  4:Network  5:Trade  6:Keys  ");
  EXPECT_EQ(cell_at(screen, 3, 4).style, overlay_highlight());
  // The first tab with its two trailing blanks is 11 cells wide, so the second starts at 4 + 11 =
  // 15.
  EXPECT_EQ(cell_at(screen, 3, 15).style, overlay_dim());
  EXPECT_EQ(tui_screen_text_at(screen, 4, 3, 66), std::string(66, '-'));
  // Values end at column x + 39, between "< " and " >".
  EXPECT_EQ(tui_screen_text_at(screen, 5, 6, 38),
            "Refresh Rate" + std::string(15, ' ') + "< 5000 ms >");
  // Values are right-aligned: "off" fills columns 39 to 41, which puts its "<" at 37, while the
  // longer "5000 ms" pushes its own back to 33.
  EXPECT_EQ(tui_screen_text_at(screen, 6, 4, 40),
            "> Show Empty Pools" + std::string(15, ' ') + "< off >");
  EXPECT_EQ(cell_at(screen, 6, 4).style, overlay_highlight());
  EXPECT_EQ(cell_at(screen, 6, 39).style, overlay_highlight());
  // Only the label and the value take the highlight; the brackets stay dim even on the cursor row.
  EXPECT_EQ(cell_at(screen, 6, 37).style, overlay_dim());
  EXPECT_EQ(tui_screen_text_at(screen, 7, 38, 6), "< on >");
  EXPECT_EQ(cell_at(screen, 5, 44).ch, U'|');
  // The description, 24 cells wide, continues on the next rows.
  EXPECT_EQ(tui_screen_text_at(screen, 5, 45, 24), "Include pools with zero ");
  EXPECT_EQ(tui_screen_text_at(screen, 6, 45, 24), "balances.               ");
  EXPECT_EQ(tui_screen_text_at(screen, 23, 14, 43), " j/k:Navigate  Left/Right:Change  Esc:Back ");

  // The Keys page has no values; the Trade page names its choices.
  ui->overlays.settings_page = 5;
  ui->overlays.settings_row = 0;
  Screen keys(26, 72);
  draw_settings_overlay(keys.window(), *ui);
  // The 20 blanks run through column 43, where a value's closing bracket would otherwise stand.
  EXPECT_EQ(tui_screen_text_at(keys, 5, 4, 40), "> 0-9: Toggle panels" + std::string(20, ' '));
  ui->overlays.settings_page = 4;
  // Both settings are indices into lists of names, and 1 is the second choice in each.
  ui->settings.default_side = 1;
  ui->settings.default_order_type = 1;
  Screen trade(26, 72);
  draw_settings_overlay(trade.window(), *ui);
  EXPECT_EQ(tui_screen_text_at(trade, 5, 36, 8), "< sell >");
  EXPECT_EQ(tui_screen_text_at(trade, 7, 35, 9), "< limit >");
}

TEST(TuiOverlays, LayoutsPageShowsPreviewAndList) {
  auto ui = overlay_settings_ui(1);
  ui->settings.social_layout = 3;
  Screen screen(26, 72);  // x = 2, y = 2
  draw_settings_overlay(screen.window(), *ui);
  // On this page the divider is at column 32 instead of 44, so the value's closing bracket ends at
  // 31.
  EXPECT_EQ(tui_screen_text_at(screen, 5, 4, 28), "> Social Layout    < 4chan >");
  EXPECT_EQ(tui_screen_text_at(screen, 7, 6, 26), ">>No. greentext imageboard");
  EXPECT_EQ(tui_screen_text_at(screen, 9, 6, 13), "-- Preview --");
  // The left column ends before the divider.
  EXPECT_EQ(tui_screen_text_at(screen, 10, 6, 27), "Anonymous 01/01 No.42 [1/5|");
  EXPECT_EQ(cell_at(screen, 10, 6).style, overlay_highlight());
  EXPECT_EQ(tui_screen_text_at(screen, 11, 6, 20), "  >be me >check pool");
  EXPECT_EQ(cell_at(screen, 11, 8).style, overlay_dim());
  EXPECT_EQ(tui_screen_text_at(screen, 12, 6, 20), std::string(20, ' '));  // a two-line preview
  EXPECT_EQ(tui_screen_text_at(screen, 5, 34, 12), "All Layouts:");
  // Layout i is listed on row 6 + i with its name at column 36: 3 gives row 9, and 16 gives row
  // 22, the last above the bottom edge.
  EXPECT_EQ(tui_screen_text_at(screen, 9, 34, 9), "* 4chan  ");
  EXPECT_EQ(tui_screen_text_at(screen, 22, 36, 7), "YouTube");  // layout 16, the last listed
  EXPECT_EQ(cell_at(screen, 12, 32).ch, U'|');

  // Layout 20 is not in the list: no "*" there, while the row and the preview show it.
  ui->settings.social_layout = 20;
  Screen line(26, 72);
  draw_settings_overlay(line.window(), *ui);
  // Rows 6 to 22 are the list's 17 entries, and column 34 is where the "*" would be.
  for (int row = 6; row <= 22; ++row) EXPECT_EQ(cell_at(line, row, 34).ch, U' ') << row;
  EXPECT_EQ(tui_screen_text_at(line, 5, 24, 8), "< Line >");
  EXPECT_EQ(tui_screen_text_at(line, 7, 6, 27), "Chat bubbles, green accent|");
  EXPECT_EQ(tui_screen_text_at(line, 10, 6, 27), "Read          gm frens  09|");
}

TEST(TuiOverlays, HelpWindowIsCutAtTheLastRow) {
  auto ui = overlay_ui();
  ui->overlays.help_open = true;
  Screen screen(30, 80);  // x = 18, y = 2
  // The box is taller than the screen, so it starts at row 2 and runs off the bottom; row 1 stays
  // blank.
  draw_help_overlay(screen.window(), *ui);
  const auto rows = overlay_rows(screen);
  EXPECT_EQ(rows[1], std::string(80, ' '));
  EXPECT_EQ(rows[2].substr(18, 44), "+" + std::string(42, '-') + "+");
  EXPECT_EQ(rows[3].substr(18, 44), "|  Velmor TUI - Help" + std::string(23, ' ') + "|");
  // Column 21 is the first one after the edge and two blanks of indent, so it shows whether a line
  // is styled as a heading.
  EXPECT_TRUE(cell_at(screen, 3, 21).style.bold);
  EXPECT_EQ(cell_at(screen, 3, 21).style.bg, kPopupColour);
  EXPECT_EQ(rows[4].substr(18, 44), "+" + std::string(42, '-') + "+");  // empty line 2
  EXPECT_FALSE(cell_at(screen, 6, 21).style.bold);                      // "  0-9 ..." is no heading
  // Row 29, the last, holds help line 27; 28 of the 51 rows are shown.
  EXPECT_EQ(rows[29].substr(18, 44), "|  f/g/m/o..   Switch sub-tabs" + std::string(13, ' ') + "|");
  EXPECT_EQ(cell_at(screen, 0, 18).ch, U' ');

  // On a tall screen the window is centred and closed by its bottom rule.
  Screen tall(60, 100);  // x = 28, y = 5
  draw_help_overlay(tall.window(), *ui);
  EXPECT_EQ(tui_screen_text_at(tall, 5, 28, 44), "+" + std::string(42, '-') + "+");
  // With the top edge on row 5, help_lines()[i] is on row 6 + i: index 47 is here, 48 on row 54,
  // and the bottom edge on 55.
  EXPECT_EQ(tui_screen_text_at(tall, 53, 28, 22), "|  Ctrl+C      Quit im");
  // The suspend key, then the bottom rule.
  EXPECT_EQ(tui_screen_text_at(tall, 54, 28, 44),
            "|  Ctrl+Z      Suspend (fg resumes)" + std::string(8, ' ') + "|");
  EXPECT_EQ(tui_screen_text_at(tall, 55, 28, 44), "+" + std::string(42, '-') + "+");
  EXPECT_EQ(help_lines()[33], "  vmrchan (\\)");
}

TEST(TuiOverlays, UnlockPopupShowsOnlyStars) {
  auto ui = overlay_ui();
  ui->unlock_prompt_open = true;
  ui->panels.wallet.password.assign("hunter2");
  Screen screen(24, 80);  // x = 20, y = 8
  draw_unlock_popup(screen.window(), *ui);
  EXPECT_EQ(tui_screen_text_at(screen, 8, 20, 40), "+" + std::string(38, '-') + "+");
  EXPECT_EQ(tui_screen_text_at(screen, 9, 21, 20), " Unlock Wallet Store");
  EXPECT_EQ(tui_screen_text_at(screen, 11, 21, 20), " Password: *******_ ");
  // The label ends at column 31, seven stars fill 32 to 38, and the "_" cursor follows at 39.
  EXPECT_EQ(cell_at(screen, 11, 39).style.fg, palette_colour(PaletteSlot::Highlight));
  EXPECT_EQ(tui_screen_text_at(screen, 13, 21, 27), " [Enter] unlock  [Esc] skip");
  // Searching the whole screen for just the first letters also catches a password that was drawn
  // but cut short.
  EXPECT_EQ(screen_text(screen).find("hunter"), std::string::npos);

  // Nothing typed: the cursor right after the label; a small screen puts the box at (2, 2).
  ui->panels.wallet.password.clear();
  Screen small(11, 44);
  draw_unlock_popup(small.window(), *ui);
  EXPECT_EQ(tui_screen_text_at(small, 5, 3, 12), " Password: _");
}

TEST(TuiOverlays, WalletSwitcherListsWhatFits) {
  auto ui = overlay_ui();
  ui->panels.wallet.switcher_open = true;
  ui->panels.wallet.switcher_cursor = 1;
  // Locked or empty: not shown.
  EXPECT_EQ(frame_overlay(*ui, 80, 24), FrameOverlay::None);

  ui->wallet_unlocked = true;
  for (int i = 0; i < 30; ++i) {
    WalletEntry entry;
    entry.label = "w" + std::to_string(i);
    ui->wallet_store.entries.push_back(entry);
  }
  // The active wallet differs from the cursor's, so the "*" and the ">" must appear on separate
  // rows.
  ui->wallet_store.active = 2;
  // 30 wallets on 24 rows: a box 20 rows high at (14, 2) listing 16 of them.
  Screen screen(24, 80);
  // Wallet i is on row 5 + i. The box spans rows 2 to 21, which leaves rows 5 to 20 for w0 to w15.
  draw_wallet_switcher(screen.window(), *ui);
  const auto rows = overlay_rows(screen);
  EXPECT_EQ(rows[2].substr(14, 52), "+" + std::string(50, '-') + "+");
  EXPECT_EQ(rows[21].substr(14, 52), "+" + std::string(50, '-') + "+");
  EXPECT_EQ(tui_screen_text_at(screen, 3, 15, 14), " Switch Wallet");
  EXPECT_EQ(tui_screen_text_at(screen, 5, 15, 4), "  w0");
  EXPECT_EQ(tui_screen_text_at(screen, 6, 15, 4), "> w1");
  EXPECT_TRUE(cell_at(screen, 6, 17).style.bold);
  EXPECT_EQ(cell_at(screen, 6, 17).style.bg, palette_colour(PaletteSlot::Highlight));
  EXPECT_EQ(tui_screen_text_at(screen, 7, 15, 6), "  w2 *");
  EXPECT_EQ(cell_at(screen, 7, 20).style.fg, palette_colour(PaletteSlot::Positive));
  EXPECT_EQ(tui_screen_text_at(screen, 20, 15, 5), "  w15");
  // w16 is the first wallet that does not fit, so it must not appear at all.
  EXPECT_EQ(screen_text(screen).find("w16"), std::string::npos);
}

}  // namespace
}  // namespace vmr::tui
