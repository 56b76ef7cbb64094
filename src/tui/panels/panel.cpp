/*
 * Clears a window to the theme background and routes it by panel kind to a drawer, handing on the
 * part of the UI state that drawer takes. The DeFi and AI kinds are composed here: a tab bar on
 * row 0, then a body from row 1 that holds either one view or a grid of boxes, depending on the
 * body's size. Both mask the stored tab number before using it as an index. The lock reference is
 * passed down to the drawers, so the caller keeps the state lock for the whole draw.
 */
#include "tui/panels/panel.hpp"

#include <algorithm>
#include <array>

#include "tui/panels/ai_views.hpp"
#include "tui/panels/chan_panel.hpp"
#include "tui/panels/chat_panel.hpp"
#include "tui/panels/defi_panel.hpp"
#include "tui/panels/detail_panel.hpp"
#include "tui/panels/farms_ml_panels.hpp"
#include "tui/panels/overview.hpp"
#include "tui/panels/trade_panel.hpp"
#include "tui/panels/wallet_panel.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

// The position in this table is the sub-tab number: it is compared with the masked `defi_tab`, and
// the same number selects the view, so entries cannot be reordered alone.
constexpr std::array<PanelTab, 8> kDefiTabs = {{{'f', defi_tab_name(0)},
                                                {'g', defi_tab_name(1)},
                                                {'m', defi_tab_name(2)},
                                                {'o', defi_tab_name(3)},
                                                {'c', defi_tab_name(4)},
                                                {'l', defi_tab_name(5)},
                                                {'v', defi_tab_name(6)},
                                                {'i', defi_tab_name(7)}}};
constexpr std::array<PanelTab, 4> kAiTabs = {
    {{'t', "Trader"}, {'r', "Risk"}, {'s', "Scout"}, {'d', "Debates"}}};

// Below these sizes the DeFi body shows one view, not four.
constexpr int kDefiQuadMinWidth = 80;
// Measured on the body, which is one row shorter than the window: a window of 17 rows is the
// lowest that still gets four boxes.
constexpr int kDefiQuadMinHeight = 16;
// Below these sizes the AI body shows only the current tab's view.
constexpr int kAiSplitMinWidth = 80;
constexpr int kAiSplitMinHeight = 12;

void draw_defi_body(const StateLock& held, UiState& ui, const Window& win) {
  const AppState& state = *ui.app;
  // The mask keeps the index within the eight tabs; a stored 9 selects tab 1.
  const uint8_t current = ui.defi_tab & 7;
  draw_panel_tab_bar(win, kDefiTabs, current);
  if (win.height() < 4) return;
  const Window body = win.child(0, 1, win.width(), win.height() - 1);
  if (body.width() < kDefiQuadMinWidth || body.height() < kDefiQuadMinHeight) {
    draw_defi_panel(held, body, state, current, ui);
    return;
  }
  // The current view and the next three in sub-tab order, top-left to bottom-right.
  std::array<uint8_t, 4> tabs{current};
  // Slot 0 already holds the current tab, so `n` starts at 1 and the lowest-numbered other tabs
  // fill the rest: current 5 gives 5, 0, 1, 2 and current 0 gives 0, 1, 2, 3.
  for (uint8_t tab = 0, n = 1; tab < 8 && n < 4; ++tab) {
    if (tab != current) tabs[n++] = tab;
  }
  PanelGrid grid;
  grid.columns = 2;
  grid.rows = 2;
  grid.column_percent = {50, 50};
  grid.row_percent = {50, 50};
  grid.count = 4;
  for (uint8_t i = 0; i < 4; ++i) {
    grid.slots[i] = {.title = defi_tab_name(tabs[i]),
                     .min_width = 20,
                     .min_height = 6,
                     .column = static_cast<uint8_t>(i % 2),
                     .row = static_cast<uint8_t>(i / 2)};
  }
  const GridLayout layout = draw_panel_grid(body, grid, kGridSlots);
  for (uint8_t i = 0; i < 4; ++i) {
    if (layout.shown[i]) draw_defi_panel(held, layout.interiors[i], state, tabs[i], ui);
  }
}

void draw_ai_body(const StateLock& held, UiState& ui, const Window& win) {
  const AppState& state = *ui.app;
  const uint8_t current = ui.ai_mode & 3;
  const int bar_end = draw_panel_tab_bar(win, kAiTabs, current);
  const int relay_col = std::max(win.width() - 18, 0);
  // The relay mark is left out when the bar ends within ten columns of the edge: with the bar
  // ending at 35 in a 40-column window, 45 < 40 fails.
  if (bar_end + 10 < win.width()) {
    if (state.feed.relay_connected) {
      put(win, 0, relay_col, "vmrchan", palette_style(PaletteSlot::Connected));
    } else if (state.feed.relay_identity.present) {
      put(win, 0, relay_col, "vmrchan...", palette_style(PaletteSlot::Dim));
    }
  }
  // Comes after the relay mark and uses the same column, so the input mark replaces it; no width
  // check applies here.
  if (state.feed.social_composer.open) {
    Style input = palette_style(PaletteSlot::Warning);
    input.bold = true;
    put(win, 0, relay_col, "[INPUT]", input);
  }
  if (win.height() < 4) return;
  const Window body = win.child(0, 1, win.width(), win.height() - 1);
  if (body.width() < kAiSplitMinWidth || body.height() < kAiSplitMinHeight) {
    draw_ai_panel(held, body, state, current);
    return;
  }
  // Tab 0 is the chat itself, so a split would show it twice. Past this point `current` is 1 to 3.
  if (current == 0) {
    draw_chat_panel(held, body, state);
    return;
  }
  // The chat beside the current tab's view.
  PanelGrid grid;
  grid.columns = 2;
  grid.rows = 1;
  grid.column_percent = {60, 40};
  grid.row_percent = {100};
  grid.count = 2;
  grid.slots[0] = {.title = "Trader", .min_width = 30, .min_height = 8, .column = 0};
  grid.slots[1] = {.title = kAiTabs[current].name, .min_width = 20, .min_height = 8, .column = 1};
  const GridLayout layout = draw_panel_grid(body, grid, kGridSlots);
  if (layout.shown[0]) draw_chat_panel(held, layout.interiors[0], state);
  if (layout.shown[1]) draw_ai_panel(held, layout.interiors[1], state, current);
}

}  // namespace

int draw_panel_tab_bar(const Window& win, std::span<const PanelTab> tabs, uint8_t current) {
  Style key_style = palette_style(PaletteSlot::Highlight);
  key_style.bold = true;
  const Style dim = palette_style(PaletteSlot::Dim);
  Style current_style = palette_style(PaletteSlot::Text);
  current_style.bold = true;
  int col = 1;
  for (size_t i = 0; i < tabs.size(); ++i) {
    // The column just after the name: "Farm" starting at column 1 has its key at 1, the colon at 2
    // and the name at 3 to 6, so `end` is 7 and the next tab starts at 8.
    const int end = col + 2 + static_cast<int>(tabs[i].name.size());
    if (end > win.width()) break;
    win.set(0, col, static_cast<unsigned char>(tabs[i].key), key_style);
    win.set(0, col + 1, ':', dim);
    put(win, 0, col + 2, tabs[i].name, i == current ? current_style : dim);
    win.set(0, end, ' ', dim);
    col = end + 1;
  }
  return col;
}

void draw_panel(const StateLock& held, UiState& ui, const Window& win, PanelKind kind) {
  win.fill(' ', Style{Colour::terminal_default(), palette_colour(PaletteSlot::Background)});
  const AppState& state = *ui.app;
  switch (kind) {
    case PanelKind::Stats:
      draw_stats_panel(held, win, state);
      break;
    case PanelKind::Pools:
      draw_pools_panel(held, win, ui);
      break;
    case PanelKind::Detail:
      draw_pool_detail_panel(held, win, state, ui.selected_pool);
      break;
    case PanelKind::Wallet:
      // The wallet drawer gets a null store while the wallet is locked.
      draw_wallet_panel(held, win, state, ui.panels,
                        ui.wallet_unlocked ? &ui.wallet_store : nullptr);
      break;
    case PanelKind::Events:
      draw_events_panel(held, win, state, state.seams.now_unix_seconds());
      break;
    case PanelKind::Farms:
      draw_farms_panel(held, win, state);
      break;
    case PanelKind::ML:
      draw_brain_panel(held, win, state);
      break;
    case PanelKind::DeFi:
      draw_defi_body(held, ui, win);
      break;
    case PanelKind::AI:
      draw_ai_body(held, ui, win);
      break;
    case PanelKind::Trade:
      draw_trade_panel(held, win, state, ui.trade);
      break;
    case PanelKind::Chan:
      draw_chan_panel(held, win, state);
      break;
  }
}

}  // namespace vmr::tui
