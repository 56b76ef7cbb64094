// Mouse events of the run loop: a press of the left button focuses the panel under the pointer
// (by the panel rectangles of the last frame) and, on the Wallet panel, acts on what it hit.
// Every other button and every motion, drag or release changes nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "tui/state/panel_kind.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

void handle_mouse(UiState& ui, const MouseEvent& mouse);

// What a left press at (x, y) of the Wallet panel's hit rectangle does on sub-tab `sub_tab`.
struct WalletClick {
  enum class Action : uint8_t {
    None,
    SelectTab,      // `tab`
    OpenCreate,     // the create-wallet prompt
    OpenImport,     // the import prompt
    OpenSwitcher,   // the wallet switcher
    EditAmount,     // the Send form's amount, emptied
    EditRecipient,  // the Send form's recipient, emptied
    RefreshActivity,
    RefreshPortfolio,
  };
  Action action = Action::None;
  uint8_t tab = 0;
};
WalletClick wallet_click_at(int x, int y, uint8_t sub_tab);

// The position of `kind` among the visible panels in tab order; none when it is not visible.
std::optional<uint8_t> visible_position(const UiState& ui, PanelKind kind);

}  // namespace vmr::tui
