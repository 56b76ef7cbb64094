// The frame renderer: one complete frame of the terminal application in the screen window, a
// status bar on the last row (network, slot, live-data state, pool count, relay, key hints), the
// panel area above it (one panel full-screen, one panel split against the rest, or every visible
// panel tiled) and at most one overlay on top.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tui/term/screen.hpp"
#include "tui/ui/layout.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct UiState;

// Draws the frame into `screen` (at least 40 x 5; the run loop shows smaller screens its own
// message). Runs under the state lock; its only write is the panel hit rectangles, rebuilt from
// empty whenever the screen has room for a panel area.
void draw_frame(const StateLock& held, UiState& ui, const Window& screen);
// The same over the whole screen: what the run loop calls, holding the lock for the whole frame.
void draw_frame(const StateLock& held, UiState& ui, Screen& screen);

// The status bar on the window's last row.
void draw_status_bar(const StateLock& held, const UiState& ui, const Window& screen);

// The visible kinds in tab order into `out`; their number.
uint8_t visible_panel_list(const UiState& ui, std::span<PanelKind, kPanelKinds> out);

// The visible panel at the focus index, in tab order; none when no panel is visible or the focus
// index lies past the last one.
std::optional<PanelKind> focused_panel(const UiState& ui);

enum class FrameOverlay : uint8_t {
  None,
  Menu,
  Settings,
  Help,
  Unlock,
  WalletSwitcher,
  WalletCreate,
  WalletImport
};

// The one overlay a `width` x `height` screen shows: the menu (or, on a screen of at least
// 72 x 26, its settings window), else help, else the unlock popup, else the wallet switcher when
// an unlocked store holds a wallet, else the step of creating or importing a wallet.
FrameOverlay frame_overlay(const UiState& ui, int width, int height);

}  // namespace vmr::tui
