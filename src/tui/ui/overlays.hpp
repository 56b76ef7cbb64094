// The windows drawn over the panels at the end of a frame: the dashboard menu, the settings
// window behind its OPTIONS entry (with the social-layout previews), the help window, the
// wallet-store unlock popup, the wallet switcher and the steps of creating and importing a wallet,
// and the two box primitives they are built
// from. Overlays only draw from the UiState; they change nothing. Coordinates are screen cells of
// the window handed in (the whole screen); whatever lies outside it is clipped.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "tui/state/ui_state.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// The popup colour, which stays the same whatever the theme.
inline constexpr Colour kPopupColour = Colour::hex(0x1c2128);

// "+" corners, "-" and "|" edges in `border`; the inside blank, in the default foreground on
// the popup colour. Rows past the window's last are not drawn.
void draw_box(const Window& win, int x, int y, int width, int height, const Style& border);
// The same frame in `border` with the inside filled with blanks in `fill`.
void draw_popup_box(const Window& win, int x, int y, int width, int height, const Style& border,
                    const Style& fill);

// The menu (OPTIONS, HELP, QUIT) with the overlays' menu cursor. The frame (frame_overlay)
// picks the one overlay a screen shows.
void draw_menu_overlay(const Window& screen, const UiState& ui);
// The settings window: page tabs, the page's rows and values (the Layouts page with its
// previews and the list of layouts), the cursor row's description. Needs 72 x 26 cells.
void draw_settings_overlay(const Window& screen, const UiState& ui);
// The 48 help lines in a box 44 columns wide, cut at the screen's last row.
void draw_help_overlay(const Window& screen, const UiState& ui);
// The unlock prompt: one "*" per typed password character, never the password.
void draw_unlock_popup(const Window& screen, const UiState& ui);
// The unlocked store's wallets with the switcher cursor and the active wallet marked.
void draw_wallet_switcher(const Window& screen, const UiState& ui);
// Creating a wallet, step by step: the label being typed, then the new wallet's recovery phrase
// under kBackupWarning (shown this once), then that it was created.
void draw_wallet_create_popup(const Window& screen, const UiState& ui);
// Importing a wallet, step by step: the choice of source, the key file's path or the recovery
// phrase (one "*" per character, with its word count), the label, then that it was imported.
void draw_wallet_import_popup(const Window& screen, const UiState& ui);

// Shown above a new wallet's recovery phrase.
inline constexpr std::string_view kBackupWarning = "!!! BACKUP YOUR MNEMONIC - WRITE IT DOWN !!!";

// The help window's text, one entry per line; empty entries are separator rules.
inline constexpr size_t kHelpLineCount = 49;
std::span<const std::string_view, kHelpLineCount> help_lines();

// A social layout's one-line description and preview lines as the settings window shows them;
// lines whose `highlight` is set are drawn in the highlight style.
struct LayoutPreviewLine {
  std::string_view text;
  bool highlight = false;
};
struct LayoutPreview {
  std::string_view description;
  std::array<LayoutPreviewLine, 3> lines;
  size_t line_count = 0;
};
// The preview of social layout `index`; an index past the last gives layout 0's.
const LayoutPreview& layout_preview(size_t index);

}  // namespace vmr::tui
