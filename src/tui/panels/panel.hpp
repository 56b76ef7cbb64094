// The panel dispatcher: draws one panel's contents into the interior window the layout gives it.
// The Stats, Pools and Events panels are drawn by overview.hpp, the DeFi and AI panels get their
// tab bars and sub-layouts here, every other kind goes to its own drawer.
#pragma once

#include "tui/term/screen.hpp"
#include "tui/ui/layout.hpp"

namespace vmr::tui {

class StateLock;
struct UiState;

// Clears `win` and draws the panel of `kind` into it. Runs under the state lock and only reads
// the state, except that the Pools panel keeps its selection and scroll inside the list.
void draw_panel(const StateLock& held, UiState& ui, const Window& win, PanelKind kind);

// One tab of a panel's tab bar.
struct PanelTab {
  char key;
  std::string_view name;
};

// The tabs from column 1 of row 0: the key (highlight colour, bold), ":" dim and the name (bold
// text for `current`, dim for the others), a blank after each; the bar stops at the first tab
// that would end past the window. The column after the last tab drawn.
int draw_panel_tab_bar(const Window& win, std::span<const PanelTab> tabs, uint8_t current);

}  // namespace vmr::tui
