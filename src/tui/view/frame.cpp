/*
 * Composes one frame: a status bar on the last row, the panels above it and at most one overlay on
 * top. Panels appear zoomed, split or tiled; while they are drawn, their rectangles are collected
 * in the UI state for hit testing, starting from an empty list. The panel list in tab order ties
 * this together, because the focus is a position in that list and not a panel kind. Drawing takes
 * the state lock as a parameter, since the status bar and panels read shared application state.
 */
#include "tui/view/frame.hpp"

#include <array>
#include <string_view>

#include "core/fixed_format.hpp"
#include "tui/panels/panel.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/layout.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/overlays.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

// The status bar masks the network with 3 to index this, so the array must keep four entries in
// the order of the network values.
constexpr std::array<std::string_view, 4> kNetworkNames = {"mainnet", "devnet", "testnet",
                                                           "localhost"};
constexpr std::string_view kFullScreenHint = " Space:Collapse Esc:Collapse q:Quit ?:Help ";
constexpr std::string_view kSplitHint = " Space:Unsplit H:HSplit V:VSplit Tab:Focus 0-9:Toggle ";
constexpr std::string_view kTiledHint =
    " Esc:Menu Space:Full Tab:Focus 0-9:Toggle `:Console ?:Help ";
// These 23 characters are counted by hand in draw_status_bar, as 25 and 24; a change of wording
// must change both numbers.
constexpr std::string_view kQuitPrompt = " Press q again to quit ";

// Below this a split draws nothing.
constexpr int kSplitMinWidth = 8;
constexpr int kSplitMinHeight = 4;

// One framed panel over the whole area, always in the focus colour, its label in the top border
// and its contents inside. Draws nothing on an area below 4 x 4. Runs under the state lock.
void draw_single_panel(const StateLock& held, UiState& ui, const Window& area, PanelKind kind) {
  const int width = area.width();
  const int height = area.height();
  if (width < 4 || height < 4) return;
  const Style border = palette_style(PaletteSlot::Focus);
  for (int x = 0; x < width; ++x) {
    area.set(0, x, '-', border);
    area.set(height - 1, x, '-', border);
  }
  // The corner rows are left out here, and the corners are set afterwards because the horizontal
  // edges have already run through them.
  for (int y = 1; y + 1 < height; ++y) {
    area.set(y, 0, '|', border);
    area.set(y, width - 1, '|', border);
  }
  area.set(0, 0, '+', border);
  area.set(0, width - 1, '+', border);
  area.set(height - 1, 0, '+', border);
  area.set(height - 1, width - 1, '+', border);

  const std::string_view label = panel_label(kind);
  // The label with a blank on each side covers columns 2 to size + 3, which must stay left of the
  // corner at width - 1. A 6-character label thus needs a width of at least 11; otherwise the
  // border stays plain.
  if (static_cast<int>(label.size()) + 4 < width) {
    Style title = palette_style(PaletteSlot::AccentText, PaletteSlot::Accent);
    title.bold = true;
    area.set(0, 2, ' ', title);
    const TextEnd end = print(area, 0, 3, label, title);
    area.set(0, end.col, ' ', title);
  }
  // The size check at the top guarantees an interior of at least 2 x 2 here.
  draw_panel(held, ui, area.child(1, 1, width - 2, height - 2), kind);
}

// Tiles the first n kinds of `visible` except `excluded` over `area` (no focus ring), draws each
// panel's contents and appends their interiors to the hit rectangles. `x_offset` is where the
// area starts on the screen; window positions are absolute already, so it is not added.
void render_panel_layout(const StateLock& held, UiState& ui, const Window& area, PanelKind excluded,
                         std::span<const PanelKind> visible, uint8_t n, uint16_t /*x_offset*/) {
  std::array<PanelKind, kPanelKinds> kinds{};
  std::array<std::string_view, kPanelKinds> titles{};
  std::array<uint8_t, kPanelKinds> weights{};
  uint8_t count = 0;
  // The smallest of the three bounds keeps the loop inside both the span and the fixed arrays.
  const size_t listed = std::min({size_t{n}, visible.size(), kPanelKinds});
  for (size_t i = 0; i < listed; ++i) {
    // Skipping without advancing count packs the three arrays, so index i means the same panel in
    // kinds, titles, weights and the layout.
    if (visible[i] == excluded) continue;
    kinds[count] = visible[i];
    titles[count] = panel_label(visible[i]);
    weights[count] = panel_weights[static_cast<size_t>(visible[i]) % kPanelKinds];
    ++count;
  }
  // This happens when the excluded panel is the only visible one.
  if (count == 0) return;
  const PanelGrid grid = build_panel_grid(count, titles, weights);
  // kGridSlots is passed where draw_tiled passes the focus, so that no tile gets the focus ring.
  const GridLayout layout = draw_panel_grid(area, grid, kGridSlots);
  for (uint8_t i = 0; i < count; ++i) {
    // A panel the layout does not show gets neither contents nor a hit rectangle.
    if (!layout.shown[i]) continue;
    draw_panel(held, ui, layout.interiors[i], kinds[i]);
    append_panel_rect(ui, layout.interiors[i], kinds[i]);
  }
}

// The live-data state: its text and colour.
struct LiveLabel {
  std::string_view text;
  PaletteSlot colour;
};

// The first match wins: a live socket hides the reconnect count, and a count above zero hides
// plain reachability. The text may point into the buffer, so it must be used before the buffer is
// written again.
LiveLabel live_label(const AppState& state, NumberText& buffer) {
  if (state.ws_live) return {"* WS", PaletteSlot::Connected};
  if (state.reconnect_count > 0)
    return {format_fixed(buffer, "~ WS#{}", state.reconnect_count).value_or("~ WS?"),
            PaletteSlot::Warning};
  if (state.reachable) return {"~ HTTP", PaletteSlot::Warning};
  return {"- OFF", PaletteSlot::Offline};
}

// The focused panel takes the first half in a single frame and the others share the second half as
// tiles. The list must not be empty, since its first entry is the fallback for a focus beyond the
// end; draw_panel_area returns early in that case.
void draw_split(const StateLock& held, UiState& ui, const Window& area,
                std::span<const PanelKind> visible) {
  const int width = area.width();
  const int height = area.height();
  // At the minimum width of 8 a vertical split still gives each half 4 columns, the least
  // draw_single_panel accepts.
  if (width < kSplitMinWidth || height < kSplitMinHeight) return;
  const PanelKind primary = ui.focus < visible.size() ? visible[ui.focus] : visible[0];
  const auto n = static_cast<uint8_t>(visible.size());
  if (ui.split_horizontal) {
    const Window top = area.child(0, 0, width, height / 2);
    draw_single_panel(held, ui, top, primary);
    // The rectangle recorded here is the whole half with its border, whereas tiles record only
    // their interiors.
    append_panel_rect(ui, top, primary);
    if (n > 1) {
      // The remainder is computed by subtraction so that an odd row is not lost: 21 rows split
      // into 10 and 11.
      render_panel_layout(held, ui, area.child(0, height / 2, width, height - height / 2), primary,
                          visible, n, 0);
    }
  } else {
    const Window left = area.child(0, 0, width / 2, height);
    draw_single_panel(held, ui, left, primary);
    append_panel_rect(ui, left, primary);
    // No check of n is needed on this side, as render_panel_layout returns when nothing is left
    // after the exclusion.
    render_panel_layout(held, ui, area.child(width / 2, 0, width - width / 2, height), primary,
                        visible, n, static_cast<uint16_t>(width / 2));
  }
}

// Grid slots follow the order of the visible list, which is why the focus position can be passed
// on unchanged as the slot to highlight.
void draw_tiled(const StateLock& held, UiState& ui, const Window& area,
                std::span<const PanelKind> visible) {
  std::array<std::string_view, kPanelKinds> titles{};
  std::array<uint8_t, kPanelKinds> weights{};
  for (size_t i = 0; i < visible.size(); ++i) {
    titles[i] = panel_label(visible[i]);
    weights[i] = panel_weights[static_cast<size_t>(visible[i])];
  }
  const auto n = static_cast<uint8_t>(visible.size());
  const PanelGrid grid = build_panel_grid(n, titles, weights);
  const GridLayout layout = draw_panel_grid(area, grid, ui.focus);
  for (uint8_t i = 0; i < n; ++i) {
    if (!layout.shown[i]) continue;
    draw_panel(held, ui, layout.interiors[i], visible[i]);
    append_panel_rect(ui, layout.interiors[i], visible[i]);
  }
}

void draw_panel_area(const StateLock& held, UiState& ui, const Window& area) {
  // Cleared before any return below, so that rectangles of the previous frame do not stay active
  // when nothing is drawn.
  ui.rect_count = 0;
  // Zoom takes precedence over a split and does not consult the visibility flags.
  if (ui.zoomed) {
    const auto kind = static_cast<PanelKind>(ui.zoom_kind);
    draw_single_panel(held, ui, area, kind);
    append_panel_rect(ui, area, kind);
    return;
  }
  std::array<PanelKind, kPanelKinds> list{};
  const uint8_t n = visible_panel_list(ui, list);
  if (n == 0) return;
  // The span refers to the local array, so it is valid only during this call.
  const std::span<const PanelKind> visible(list.data(), n);
  if (ui.split) {
    draw_split(held, ui, area, visible);
  } else {
    draw_tiled(held, ui, area, visible);
  }
}

void draw_overlay(const UiState& ui, const Window& screen) {
  // The choice is left to frame_overlay, given the full screen size including the status row.
  switch (frame_overlay(ui, screen.width(), screen.height())) {
    case FrameOverlay::None:
      break;
    case FrameOverlay::Menu:
      draw_menu_overlay(screen, ui);
      break;
    case FrameOverlay::Settings:
      draw_settings_overlay(screen, ui);
      break;
    case FrameOverlay::Help:
      draw_help_overlay(screen, ui);
      break;
    case FrameOverlay::Unlock:
      draw_unlock_popup(screen, ui);
      break;
    case FrameOverlay::WalletSwitcher:
      draw_wallet_switcher(screen, ui);
      break;
    case FrameOverlay::WalletCreate:
      draw_wallet_create_popup(screen, ui);
      break;
    case FrameOverlay::WalletImport:
      draw_wallet_import_popup(screen, ui);
      break;
  }
}

}  // namespace

// Writes the visible kinds in tab order and returns how many there are. The focus counts positions
// in this order, so focused_panel must walk the same sequence. Entries of out past the returned
// count are not written.
uint8_t visible_panel_list(const UiState& ui, std::span<PanelKind, kPanelKinds> out) {
  uint8_t n = 0;
  for (const PanelKind kind : kPanelTabOrder) {
    if (ui.panel_visible[static_cast<size_t>(kind)]) out[n++] = kind;
  }
  return n;
}

// Lays out fields from left to right, with c as the next free column, then right-aligns a hint or
// the quit prompt if it fits. The lock parameter is unnamed but shows that the caller must hold it
// while the state is read. ui.app must not be null.
void draw_status_bar(const StateLock& /*held*/, const UiState& ui, const Window& screen) {
  const AppState& state = *ui.app;
  const int width = screen.width();
  const int row = screen.height() - 1;
  const Style base = palette_style(PaletteSlot::Border);
  for (int col = 0; col < width; ++col) screen.set(row, col, '-', base);

  print(screen, row, 1, " ", base);
  const std::string_view network = kNetworkNames[static_cast<size_t>(state.network) & 3];
  print(screen, row, 2, network, palette_style(PaletteSlot::Info));
  // The name starts at column 2 and the separator takes three cells, so for "mainnet" (7) the slot
  // text starts at column 12.
  const int n = static_cast<int>(network.size());
  print(screen, row, n + 2, " | ", base);
  // One buffer serves the slot, live and pool texts in turn, so each must be drawn and measured
  // before the next is formatted.
  NumberText buffer{};
  int c = put(screen, row, n + 5,
              format_fixed(buffer, "Slot {}", state.current_slot).value_or("Slot ?"), base)
              .col;

  print(screen, row, c, " | ", base);
  c += 3;
  const LiveLabel live = live_label(state, buffer);
  put(screen, row, c, live.text, palette_style(live.colour));
  c += static_cast<int>(live.text.size());

  print(screen, row, c, " | ", base);
  const std::string_view pools =
      format_fixed(buffer, "{} pools ", state.pool_map.entries.size()).value_or("? pools ");
  put(screen, row, c + 3, pools, base);
  c += 3 + static_cast<int>(pools.size());

  if (state.feed.relay_connected) {
    print(screen, row, c, "| ", base);
    print(screen, row, c + 2, "vmrchan ", palette_style(PaletteSlot::Connected));
    // The advance is the two cells of the separator plus the 8 characters of the word with its
    // blank; the branch below adds 2 + 11.
    c += 10;
  } else if (state.feed.relay_identity.present) {
    print(screen, row, c, "| ", base);
    print(screen, row, c + 2, "vmrchan... ", palette_style(PaletteSlot::Dim));
    c += 13;
  }

  // A pending quit replaces the key hint even when the prompt itself does not fit.
  if (ui.overlays.quit_pending) {
    if (c + 25 < width) {
      Style warning = palette_style(PaletteSlot::Warning);
      warning.bold = true;
      print(screen, row, width - 24, kQuitPrompt, warning);
    }
    return;
  }
  // Zoom is tested before split, in the same order as draw_panel_area, so the hint matches the
  // layout on screen.
  const std::string_view hint = ui.zoomed ? kFullScreenHint : ui.split ? kSplitHint : kTiledHint;
  const int length = static_cast<int>(hint.size());
  // The hint ends one cell before the right edge and is left out whole if it would touch the
  // fields on the left.
  if (c + length + 2 < width) print(screen, row, width - length - 1, hint, base);
}

// Picks the one overlay to show when several are open, the earlier test winning. The menu comes
// first, and settings count only while it is open.
FrameOverlay frame_overlay(const UiState& ui, int width, int height) {
  if (ui.overlays.menu_open) {
    // Settings need 72 x 26 cells; on a smaller screen the menu is shown in their place.
    return ui.overlays.settings_open && width >= 72 && height >= 26 ? FrameOverlay::Settings
                                                                    : FrameOverlay::Menu;
  }
  if (ui.overlays.help_open) return FrameOverlay::Help;
  if (ui.unlock_prompt_open) return FrameOverlay::Unlock;
  // An open switcher with a locked or empty wallet store is passed over, so a create or import
  // step can still show.
  if (ui.panels.wallet.switcher_open && ui.wallet_unlocked && !ui.wallet_store.entries.empty())
    return FrameOverlay::WalletSwitcher;
  if (ui.panels.wallet.create_step != 0) return FrameOverlay::WalletCreate;
  if (ui.panels.wallet.import_step != 0) return FrameOverlay::WalletImport;
  return FrameOverlay::None;
}

// The order matters: the overlay goes last so that it covers the panels. With a single row there
// is no space above the status bar, and the panels are skipped.
void draw_frame(const StateLock& held, UiState& ui, const Window& screen) {
  draw_status_bar(held, ui, screen);
  if (screen.height() >= 2)
    draw_panel_area(held, ui, screen.child(0, 0, screen.width(), screen.height() - 1));
  draw_overlay(ui, screen);
}

void draw_frame(const StateLock& held, UiState& ui, Screen& screen) {
  draw_frame(held, ui, screen.window());
}

// Asked for every key, so the visible panels are counted, not listed.
std::optional<PanelKind> focused_panel(const UiState& ui) {
  const bool* visible = ui.panel_visible.data();
  size_t seen = 0;
  for (const PanelKind kind : kPanelTabOrder) {
    // The focus is compared before seen advances, and the short circuit keeps hidden panels from
    // being counted. With focus 1 and the first kind in tab order hidden, the third is returned if
    // the second and third are visible.
    if (visible[static_cast<size_t>(kind)] && seen++ == ui.focus) return kind;
  }
  // Reached when the focus is not below the number of visible panels, which includes having none.
  return std::nullopt;
}

}  // namespace vmr::tui
