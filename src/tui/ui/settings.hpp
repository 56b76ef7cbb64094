// The terminal application's user settings: the record (tui/state/tui_settings.hpp), its file
// `tui.conf` in the per-user folder, the rows of the six settings pages and the change each row
// makes. Only the colour theme and the social layout change behaviour; the other settings are
// stored, shown and saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "tui/state/tui_settings.hpp"

namespace vmr::tui {

inline constexpr std::string_view kTuiConfigFileName = "tui.conf";
// A longer settings file is ignored whole.
inline constexpr size_t kTuiConfigMaxBytes = 8192;
// The written file always fits this.
inline constexpr size_t kTuiConfigWriteBufferSize = 2048;

inline constexpr size_t kSocialLayoutCount = 23;

// The name of social layout `index`; an index past the last names "Classic".
std::string_view social_layout_name(size_t index);

// The name of the settings' colour theme (`color_theme` modulo the theme count).
std::string_view theme_name(const TuiSettings& settings);

// The path of `tui.conf` in the per-user folder; none when no home folder is known.
std::optional<std::string> tui_config_path();

// The settings a file's text gives: the defaults, changed by every line that names a setting
// with a valid value (the last such line wins). Bad lines and values are skipped.
TuiSettings parse_tui_settings(std::string_view text);

// The file's text for `settings` in `buffer`; NoSpaceLeft when it does not fit.
Result<std::string_view> format_tui_settings(const TuiSettings& settings, std::span<char> buffer);

// The settings of the user's `tui.conf` (the defaults when it is missing, unreadable or longer
// than kTuiConfigMaxBytes), with their theme installed as the active palette.
TuiSettings read_tui_settings();

// Replaces `tui.conf` with `settings`, creating the per-user folder when missing. The file is
// replaced whole or left as it was; failures are not reported.
void write_tui_settings(const TuiSettings& settings);

// What a settings row holds.
enum class SettingsItemKind : uint8_t {
  Switch = 0,
  Choice = 1,
  Number = 2,
  Info = 3,  // a line of help, nothing to change
};

// The setting a row changes.
enum class SettingKey : uint8_t {
  None,
  RefreshRate,
  ShowEmptyPools,
  ShowRawAmounts,
  SocialLayout,
  ColorTheme,
  WsEnabled,
  RpcTimeout,
  PollingInterval,
  AgentAutoPost,
  DefaultSide,
  ConfirmTrades,
  DefaultOrderType,
};

struct SettingsItem {
  std::string_view label;
  std::string_view description;
  SettingsItemKind kind = SettingsItemKind::Info;
  SettingKey setting = SettingKey::None;
};

// Pages 0 General, 1 Layout, 2 Themes, 3 Network, 4 Trade, 5 Keys.
inline constexpr size_t kSettingsPageCount = 6;

// The rows of `page`; none for a page past the last.
std::span<const SettingsItem> settings_page_items(size_t page);

enum class SettingChange : uint8_t { Decrease, Increase };

// Applies one change to `setting`: numbers step by 1000 between 1000 and 60000, switches and
// two-way choices flip, the layout and the theme step with wrap-around. The caller applies what a
// theme or layout change means at once.
void change_setting(TuiSettings& settings, SettingKey setting, SettingChange change);

}  // namespace vmr::tui
