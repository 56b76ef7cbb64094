/*
 * Loads, saves and edits the user's settings with the help of two sets of tables: one ties a key
 * in the file to a field of the record, the other ties a menu row to the setting it changes.
 * Loading cuts the text into keys and values and hands known ones to apply_line; saving walks the
 * same table through line_value, so one table row serves both directions. change_setting touches
 * only the record in memory, so a change reaches the disk when the record is passed to
 * write_tui_settings. Loading also installs the theme, which change_setting leaves to its caller.
 */
#include "tui/ui/settings.hpp"

#include <array>
#include <charconv>

#include "core/atomic_file.hpp"
#include "core/bool_text.hpp"
#include "core/fixed_format.hpp"
#include "core/self_exe.hpp"
#include "core/strings.hpp"
#include "core/user_dirs.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

// A position here is the number held in social_layout, while the file stores the name, so
// reordering keeps saved files valid but renaming an entry makes its old lines be skipped. Fewer
// names than kSocialLayoutCount would still compile and leave empty names at the end.
constexpr std::array<std::string_view, kSocialLayoutCount> kSocialLayouts = {
    "Classic", "Discord",  "Twitter/X", "4chan",    "Telegram", "Bloomberg", "Signal",   "Matrix",
    "Bluesky", "Snapchat", "WhatsApp",  "Reddit",   "Slack",    "Instagram", "TikTok",   "Facebook",
    "YouTube", "Twitch",   "LinkedIn",  "iMessage", "Line",     "WeChat",    "Mastodon",
};

// One line of the file: its key and the field it sets. Exactly one of the member pointers is set;
// the theme and the layout are u8 indexes written by name.
struct SettingsLine {
  std::string_view key;
  // Decides which member pointer apply_line and line_value dereference, so it must agree with the
  // pointer set in the row; going through a null member pointer is undefined behaviour.
  enum class Type : uint8_t { Theme, Layout, U16, U8, Flag } type;
  uint16_t TuiSettings::*u16 = nullptr;
  uint8_t TuiSettings::*u8 = nullptr;
  bool TuiSettings::*flag = nullptr;
};

using LineType = SettingsLine::Type;

// In the order the file is written.
const std::array<SettingsLine, 14> kSettingsLines = {{
    {"color_theme", LineType::Theme, nullptr, &TuiSettings::color_theme},
    {"refresh_rate_ms", LineType::U16, &TuiSettings::refresh_rate_ms},
    {"show_empty_pools", LineType::Flag, nullptr, nullptr, &TuiSettings::show_empty_pools},
    {"show_raw_amounts", LineType::Flag, nullptr, nullptr, &TuiSettings::show_raw_amounts},
    {"social_layout", LineType::Layout, nullptr, &TuiSettings::social_layout},
    {"default_network", LineType::U8, nullptr, &TuiSettings::default_network},
    {"ws_enabled", LineType::Flag, nullptr, nullptr, &TuiSettings::ws_enabled},
    {"rpc_timeout_ms", LineType::U16, &TuiSettings::rpc_timeout_ms},
    {"polling_interval_ms", LineType::U16, &TuiSettings::polling_interval_ms},
    {"default_side", LineType::U8, nullptr, &TuiSettings::default_side},
    {"confirm_trades", LineType::Flag, nullptr, nullptr, &TuiSettings::confirm_trades},
    {"default_order_type", LineType::U8, nullptr, &TuiSettings::default_order_type},
    {"default_panels", LineType::U16, &TuiSettings::default_panels},
    {"agent_auto_post", LineType::Flag, nullptr, nullptr, &TuiSettings::agent_auto_post},
}};

// The carriage return is trimmed here so that files with Windows line ends parse; by the time the
// key and the value are trimmed it is already gone from the end of the line.
constexpr std::string_view kLineBlanks = " \t\r";
constexpr std::string_view kFieldBlanks = " \t";

// A decimal number that fits T, the whole text and nothing else.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  T value{};
  // from_chars takes no leading blank or sign for an unsigned type and reports a value too large
  // for T as an error, so "70000" fails for uint16_t instead of wrapping to 4464.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "12ms" parses as 12 but stops before the "m". Empty text
  // already fails with an error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Compares exactly, case included, and returns kSocialLayoutCount for an unknown name, the same
// convention as find_theme.
size_t find_social_layout(std::string_view name) {
  for (size_t i = 0; i < kSocialLayoutCount; ++i) {
    if (kSocialLayouts[i] == name) return i;
  }
  return kSocialLayoutCount;
}

// A name or number that does not parse leaves the field as it was, so an earlier valid line for
// the same key stays in force. Flags differ: they are assigned whatever the text is.
void apply_line(TuiSettings& settings, const SettingsLine& line, std::string_view value) {
  switch (line.type) {
    case LineType::Theme:
      if (size_t i = find_theme(value); i < kThemeCount)
        settings.*line.u8 = static_cast<uint8_t>(i);
      break;
    case LineType::Layout:
      if (size_t i = find_social_layout(value); i < kSocialLayoutCount) {
        settings.*line.u8 = static_cast<uint8_t>(i);
      }
      break;
    case LineType::U16:
      if (auto v = parse_unsigned<uint16_t>(value)) settings.*line.u16 = *v;
      break;
    case LineType::U8:
      // Only the width of the type limits the number: "256" is refused, but 7 is stored even for a
      // two-way choice.
      if (auto v = parse_unsigned<uint8_t>(value)) settings.*line.u8 = *v;
      break;
    case LineType::Flag:
      settings.*line.flag = parse_bool_text(value);
      break;
  }
}

// The line's value as the file writes it, into `buffer`.
std::string_view line_value(const TuiSettings& settings, const SettingsLine& line,
                            std::span<char> buffer) {
  switch (line.type) {
    case LineType::Theme:
      // Goes by color_theme directly instead of the row's pointer, which is the same field as long
      // as the table has a single Theme row.
      return theme_name(settings);
    case LineType::Layout:
      return social_layout_name(settings.*line.u8);
    case LineType::U16:
      // The result points into `buffer`, so the caller must keep that alive while it uses the
      // view. The longest number, 65535, needs five characters.
      return format_fixed(buffer, "{}", settings.*line.u16).value_or("");
    case LineType::U8:
      return format_fixed(buffer, "{}", settings.*line.u8).value_or("");
    case LineType::Flag:
      return settings.*line.flag ? "true" : "false";
  }
  return {};
}

// Numbers of the pages step by a second between one second and a minute.
constexpr uint16_t kStepMs = 1000;
constexpr uint16_t kMaxStepped = 60000;

void step_number(uint16_t& value, SettingChange change) {
  if (change == SettingChange::Decrease) {
    // The comparison comes before the subtraction so that a small value cannot wrap: 500 - 1000
    // cast to uint16_t would be 64536. So 2500 becomes 1500, while 1500 and 0 both become 1000.
    value = value <= 2 * kStepMs ? kStepMs : static_cast<uint16_t>(value - kStepMs);
  } else {
    // Capping first also avoids overflow, as 65000 + 1000 does not fit 16 bits. So 58500 becomes
    // 59500, while 59500 and 65535 both become 60000.
    value = value < kMaxStepped - kStepMs ? static_cast<uint16_t>(value + kStepMs) : kMaxStepped;
  }
}

// `count` must be at least 1 and small enough for its last index to fit a uint8_t; the callers
// pass 23 and 82. With 23, an increase takes 22 to 0 and a decrease takes 0 to 22.
void step_index(uint8_t& index, size_t count, SettingChange change) {
  if (change == SettingChange::Increase) {
    index = static_cast<uint8_t>((index + 1u) % count);
  } else {
    index = index == 0 ? static_cast<uint8_t>(count - 1) : static_cast<uint8_t>(index - 1);
  }
}

// Anything other than 0 goes to 0, so a stored 7 is back in the two-way range after one change.
void flip_choice(uint8_t& choice) { choice = choice == 0 ? 1 : 0; }

using Kind = SettingsItemKind;
using Key = SettingKey;

// In the page tables `kind` only describes the row; change_setting picks its operation from the
// key alone, so the two have to be kept in step by hand.
constexpr SettingsItem kGeneralPage[] = {
    {"Refresh Rate", "Background poll interval in ms.", Kind::Number, Key::RefreshRate},
    {"Show Empty Pools", "Include pools with zero balances.", Kind::Switch, Key::ShowEmptyPools},
    {"Show Raw Amounts", "Show raw token amounts alongside human-readable.", Kind::Switch,
     Key::ShowRawAmounts},
};
constexpr SettingsItem kLayoutPage[] = {
    {"Social Layout", "Social network style for Debates panel.", Kind::Choice, Key::SocialLayout},
};
constexpr SettingsItem kThemesPage[] = {
    {"Color Theme", "Select color theme. Applies instantly.", Kind::Choice, Key::ColorTheme},
};
constexpr SettingsItem kNetworkPage[] = {
    {"WebSocket", "Enable real-time WebSocket updates.", Kind::Switch, Key::WsEnabled},
    {"RPC Timeout", "RPC request timeout in ms.", Kind::Number, Key::RpcTimeout},
    {"Poll Interval", "Fallback HTTP poll interval in ms.", Kind::Number, Key::PollingInterval},
    {"Agent Posts", "Let the advisor post to vmrchan.", Kind::Switch, Key::AgentAutoPost},
};
constexpr SettingsItem kTradePage[] = {
    {"Default Side", "Default trade side (buy/sell).", Kind::Choice, Key::DefaultSide},
    {"Confirm Trades", "Require double-Enter to execute.", Kind::Switch, Key::ConfirmTrades},
    {"Order Type", "Default order type (market/limit).", Kind::Choice, Key::DefaultOrderType},
};
// These rows leave out kind and setting and so get the defaults Info and None, which
// change_setting ignores.
constexpr SettingsItem kKeysPage[] = {
    {"0-9: Toggle panels", "Show/hide panels by number."},
    {"Tab: Cycle focus", "Move focus ring between panels."},
    {"Space: Expand", "Fullscreen the focused panel."},
    {"Esc: Menu / Back", "Open menu or go back."},
    {"L: Cycle layout", "Cycle favorite layouts in Debates."},
    {"?: Help overlay", "Show keyboard shortcuts."},
};

// The order is the page number. The spans refer to arrays of static lifetime, so callers may keep
// what settings_page_items returns.
constexpr std::array<std::span<const SettingsItem>, kSettingsPageCount> kPages = {
    kGeneralPage, kLayoutPage, kThemesPage, kNetworkPage, kTradePage, kKeysPage,
};

}  // namespace

std::string_view social_layout_name(size_t index) {
  return index < kSocialLayoutCount ? kSocialLayouts[index] : kSocialLayouts[0];
}

std::string_view theme_name(const TuiSettings& settings) {
  return theme_name_at(settings.color_theme);
}

std::optional<std::string> tui_config_path() { return get_appdata_file_path(kTuiConfigFileName); }

TuiSettings parse_tui_settings(std::string_view text) {
  TuiSettings settings;
  while (!text.empty()) {
    // find gives npos on a last line without a newline; min turns that into the rest of the text.
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end), kLineBlanks);
    // Steps over the newline too, capped because remove_prefix past the end is undefined. This
    // must come before the `continue` statements below, or a skipped line would loop for ever.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#') continue;
    // The first equals sign splits the line, so any later one belongs to the value.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals), kFieldBlanks);
    const std::string_view value = trim(line.substr(equals + 1), kFieldBlanks);
    // An unknown key matches no row and the line has no effect.
    for (const SettingsLine& known : kSettingsLines) {
      if (known.key == key) apply_line(settings, known, value);
    }
  }
  return settings;
}

Result<std::string_view> format_tui_settings(const TuiSettings& settings, std::span<char> buffer) {
  auto header = format_fixed(buffer, "# Velmor TUI settings\n");
  if (!header) return header;
  size_t used = header->size();
  for (const SettingsLine& line : kSettingsLines) {
    // line_value may return a view into this array, so it has to outlive the format_fixed call
    // that copies the text out.
    std::array<char, 8> number{};
    auto written =
        format_fixed(buffer.subspan(used), "{}={}\n", line.key, line_value(settings, line, number));
    if (!written) return written;
    used += written->size();
  }
  return std::string_view(buffer.data(), used);
}

TuiSettings read_tui_settings() {
  TuiSettings settings;
  if (auto path = tui_config_path()) {
    if (auto bytes = read_whole_file(*path, kTuiConfigMaxBytes)) {
      settings = parse_tui_settings(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
  }
  // Runs whether or not a file was read, so the palette matches the returned record even when that
  // holds the defaults. It changes the shared palette, so this function belongs on the main
  // thread.
  install_theme(settings.color_theme);
  return settings;
}

void write_tui_settings(const TuiSettings& settings) {
  if (!ensure_user_config_dir()) return;
  auto path = tui_config_path();
  if (!path) return;
  std::array<char, kTuiConfigWriteBufferSize> buffer{};
  auto text = format_tui_settings(settings, buffer);
  // The text is complete before the file is touched, so a formatting failure leaves the old file
  // alone.
  if (!text) return;
  (void)write_file_atomically(*path, *text);
}

std::span<const SettingsItem> settings_page_items(size_t page) {
  return page < kSettingsPageCount ? kPages[page] : std::span<const SettingsItem>();
}

// Switches and two-way choices ignore `change`, since either direction flips them.
void change_setting(TuiSettings& settings, SettingKey setting, SettingChange change) {
  switch (setting) {
    case Key::None:
      break;
    case Key::RefreshRate:
      step_number(settings.refresh_rate_ms, change);
      break;
    case Key::RpcTimeout:
      step_number(settings.rpc_timeout_ms, change);
      break;
    case Key::PollingInterval:
      step_number(settings.polling_interval_ms, change);
      break;
    case Key::ShowEmptyPools:
      settings.show_empty_pools = !settings.show_empty_pools;
      break;
    case Key::ShowRawAmounts:
      settings.show_raw_amounts = !settings.show_raw_amounts;
      break;
    case Key::WsEnabled:
      settings.ws_enabled = !settings.ws_enabled;
      break;
    case Key::ConfirmTrades:
      settings.confirm_trades = !settings.confirm_trades;
      break;
    case Key::AgentAutoPost:
      settings.agent_auto_post = !settings.agent_auto_post;
      break;
    case Key::DefaultSide:
      flip_choice(settings.default_side);
      break;
    case Key::DefaultOrderType:
      flip_choice(settings.default_order_type);
      break;
    case Key::SocialLayout:
      step_index(settings.social_layout, kSocialLayoutCount, change);
      break;
    case Key::ColorTheme:
      step_index(settings.color_theme, kThemeCount, change);
      break;
  }
}

}  // namespace vmr::tui
