/*
 * Turns one key press into a move in the menu or a change on a settings page. The Overlays fields
 * carry the position from key to key, and settings_open decides which of the two handlers gets the
 * key. A changed setting passes through apply_change, which marks it for saving, and leaving the
 * pages writes the file.
 */
#include "tui/keys/settings_menu.hpp"

#include "tui/keys/key_match.hpp"
#include "tui/ui/settings.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

// The cursor one step on, wrapping within `count` (count > 0).
uint8_t step_cursor(uint8_t cursor, uint8_t count, bool down) {
  if (down) return static_cast<uint8_t>((cursor + 1u) % count);
  // A cursor at 0 or past the end goes to the last entry: with count 3, both 0 and 7 step up to 2.
  return cursor == 0 || cursor >= count ? static_cast<uint8_t>(count - 1)
                                        : static_cast<uint8_t>(cursor - 1);
}

MenuKeyResult menu_entry_key(UiState& ui, const KeyPress& key) {
  Overlays& o = ui.overlays;
  if (is_down(key) || is_up(key)) {
    o.menu_cursor = step_cursor(o.menu_cursor, kMenuEntryCount, is_down(key));
  } else if (key_is(key, kKeyEnter)) {
    switch (static_cast<MenuEntry>(o.menu_cursor)) {
      case MenuEntry::Options:
        // menu_open stays set, so closing the pages leads back to the menu; settings_page is kept
        // from the last visit.
        o.settings_open = true;
        o.settings_row = 0;
        break;
      case MenuEntry::Help:
        o.menu_open = false;
        o.help_open = true;
        break;
      case MenuEntry::Quit:
        return MenuKeyResult::Quit;
    }
  } else if (key_is(key, kKeyEscape)) {
    o.menu_open = false;
  }
  return MenuKeyResult::None;
}

void apply_change(UiState& ui, SettingKey setting, SettingChange change) {
  // Set without comparing values, so a key that leaves the value as it was also leads to a write
  // on closing.
  ui.overlays.settings_changed = true;
  change_setting(ui.settings, setting, change);
  if (setting == SettingKey::ColorTheme) install_theme(ui.settings.color_theme);
  if ((setting == SettingKey::SocialLayout || setting == SettingKey::AgentAutoPost) && ui.app) {
    StateLock held(*ui.app);
    share_tui_settings(held, *ui.app, ui.settings);
  }
}

void settings_page_key(UiState& ui, const KeyPress& key) {
  Overlays& o = ui.overlays;
  if (key_is(key, kKeyEscape) || key_is(key, 'b')) {
    o.settings_open = false;
    if (o.settings_changed) {
      write_tui_settings(ui.settings);
      o.settings_changed = false;
    }
    return;
  }
  // The key 4 opens page 3; the row restarts because pages differ in length.
  for (uint32_t digit = '1'; digit < '1' + kSettingsPageCount; ++digit) {
    if (key_is(key, digit)) {
      o.settings_page = static_cast<uint8_t>(digit - '1');
      o.settings_row = 0;
      return;
    }
  }
  const auto items = settings_page_items(o.settings_page);
  if (is_down(key) || is_up(key)) {
    // step_cursor takes a remainder by the count, so an empty page must not reach it.
    if (!items.empty()) {
      o.settings_row =
          step_cursor(o.settings_row, static_cast<uint8_t>(items.size()), is_down(key));
    }
    return;
  }
  // The stored row may lie past the page's end, so it is checked before it indexes items.
  if (o.settings_row >= items.size()) return;
  const SettingsItem& item = items[o.settings_row];
  if (item.kind == SettingsItemKind::Info) return;
  if (key_is(key, kKeyLeft) || key_is(key, 'h')) {
    apply_change(ui, item.setting, SettingChange::Decrease);
  } else if (key_is(key, kKeyRight) || key_is(key, 'l')) {
    apply_change(ui, item.setting, SettingChange::Increase);
  } else if ((key_is(key, kKeyEnter) || key_is(key, kKeySpace)) &&
             (item.kind == SettingsItemKind::Switch || item.kind == SettingsItemKind::Choice)) {
    apply_change(ui, item.setting, SettingChange::Increase);
  }
}

}  // namespace

MenuKeyResult settings_menu_key(UiState& ui, const KeyPress& key) {
  if (!ui.overlays.settings_open) return menu_entry_key(ui, key);
  settings_page_key(ui, key);
  return MenuKeyResult::None;
}

void share_tui_settings(const StateLock& held, AppState& state, const TuiSettings& settings) {
  (void)held;
  state.feed.social_layout = settings.social_layout;
  state.feed.agent_auto_post = settings.agent_auto_post;
}

}  // namespace vmr::tui
