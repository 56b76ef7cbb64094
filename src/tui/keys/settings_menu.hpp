// The menu (OPTIONS, HELP, QUIT) and the settings pages behind OPTIONS: what each key does while
// the menu is open. A change applies to the UiState's settings at once; the theme and the social
// layout take effect at once, and closing the pages after a change saves the file.
#pragma once

#include <cstdint>

#include "tui/state/app_state.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The menu's entries, top to bottom.
enum class MenuEntry : uint8_t { Options = 0, Help = 1, Quit = 2 };
inline constexpr uint8_t kMenuEntryCount = 3;

enum class MenuKeyResult : uint8_t { None, Quit };

// One key while the menu is open (the caller checks that it is). Returns Quit when the user
// chose QUIT. A change of the social layout or of the advisor's posting switch is shared with
// the other threads at once: this takes the AppState lock itself, so the caller must not hold it.
MenuKeyResult settings_menu_key(UiState& ui, const KeyPress& key);

// Copies what the other threads need of `settings` into the shared state (start-up calls it once
// the settings are read, the settings pages after each change).
void share_tui_settings(const StateLock& held, AppState& state, const TuiSettings& settings);

}  // namespace vmr::tui
