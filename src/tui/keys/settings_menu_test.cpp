/*
 * Sends key presses to the settings menu and checks what they leave behind: cursors, settings, the
 * installed palette, the shared feed fields and the saved file. The fixture starts each test with
 * the menu open and a temporary home directory. Tests either walk there by keys or use open_page
 * to jump straight to a row. Since the theme is installed outside the UiState, the fixture puts
 * the first one back at the end.
 */
#include "tui/keys/settings_menu.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/tui_key_press.hpp"
#include "support/vmr_process.hpp"
#include "tui/ui/settings.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::ScopedEnv;
using vmr::testing::tui_key_press;

// A UiState with its AppState, the menu open, under a fresh HOME.
class TuiSettingsMenuTest : public ::testing::Test {
 protected:
  TuiSettingsMenuTest() : home_(vmr::testing::make_temp_dir()) {
    app_ = tui_new_state(Network::Localhost);
    ui_ = std::make_unique<UiState>();
    ui_->app = app_.get();
    ui_->overlays.menu_open = true;
  }
  // The installed palette outlives the UiState, so a theme chosen in one test would otherwise
  // still be active in the next.
  ~TuiSettingsMenuTest() override { install_theme(0); }

  MenuKeyResult press(uint32_t codepoint, uint8_t mods = 0) {
    return settings_menu_key(*ui_, tui_key_press(codepoint, mods));
  }
  void open_page(uint8_t page, uint8_t row) {
    ui_->overlays.settings_open = true;
    ui_->overlays.settings_page = page;
    ui_->overlays.settings_row = row;
  }
  std::string file() const { return home_ + "/.config/velmor/tui.conf"; }

  std::string home_;
  // Must stay below home_: members are initialised in declaration order, and this one reads the
  // path.
  ScopedEnv home_env_{"HOME", home_};
  // By the XDG convention this variable takes precedence over HOME/.config, so it gets no value
  // here and file() matches the path in use.
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", std::nullopt};
  // Declared before ui_, so it is destroyed after it; ui_ holds a raw pointer to this state.
  std::unique_ptr<AppState> app_;
  std::unique_ptr<UiState> ui_;
};

TEST_F(TuiSettingsMenuTest, MenuEntries) {
  Overlays& o = ui_->overlays;
  press(kKeyUp);
  EXPECT_EQ(o.menu_cursor, 2);  // wraps from 0 to 2
  press('j');
  EXPECT_EQ(o.menu_cursor, 0);  // and from 2 to 0
  // Down goes to 1 and k back to 0; the two presses with modifiers must then leave the cursor
  // there.
  press(kKeyDown);
  press('k');
  press('j', kModShift);  // types J, not j
  press('j', kModCtrl);   // not j either
  EXPECT_EQ(o.menu_cursor, 0);

  // A page and row left from an earlier visit: Enter on OPTIONS keeps page 4 but starts again at
  // row 0.
  o.settings_page = 4;
  o.settings_row = 2;
  EXPECT_EQ(press(kKeyEnter), MenuKeyResult::None);
  EXPECT_TRUE(o.settings_open);
  EXPECT_EQ(o.settings_page, 4);
  EXPECT_EQ(o.settings_row, 0);

  o.settings_open = false;
  o.menu_cursor = 1;
  press(kKeyEnter);
  EXPECT_FALSE(o.menu_open);
  EXPECT_TRUE(o.help_open);

  // HELP closed the menu, so it is opened again by hand before QUIT is tried.
  o.menu_open = true;
  o.menu_cursor = 2;
  EXPECT_EQ(press(kKeyEnter), MenuKeyResult::Quit);
  EXPECT_EQ(press(kKeyEscape), MenuKeyResult::None);
  EXPECT_FALSE(o.menu_open);
}

// Each case applies `before` to default settings, sends a single key and compares the whole
// TuiSettings, so a key that also altered another field would fail.
TEST_F(TuiSettingsMenuTest, PageRulesChangeSettings) {
  struct Case {
    const char* name;
    uint8_t page;
    uint8_t row;
    std::function<void(TuiSettings&)> before;
    uint32_t key;
    std::function<void(TuiSettings&)> change;  // the expected change; none: unchanged
  };
  // `before` is called without a check, so cases with no preparation need this empty function;
  // `change` may be null instead.
  auto none = [](TuiSettings&) {};
  // Numbers stop at their limits while choices wrap. The refresh rate moves by 1000 between 1000
  // and 60000, so 1500 down gives 1000, not 500, and 65535 up gives 60000. The layout goes from 0
  // down to 22 and from 22 up to 0.
  const Case cases[] = {
      {"refresh up", 0, 0, none, kKeyRight, [](TuiSettings& s) { s.refresh_rate_ms = 6000; }},
      {"refresh 0 up", 0, 0, [](TuiSettings& s) { s.refresh_rate_ms = 0; }, 'l',
       [](TuiSettings& s) { s.refresh_rate_ms = 1000; }},
      {"refresh down", 0, 0, none, 'h', [](TuiSettings& s) { s.refresh_rate_ms = 4000; }},
      {"refresh 2000 down is the minimum", 0, 0, [](TuiSettings& s) { s.refresh_rate_ms = 2000; },
       kKeyLeft, [](TuiSettings& s) { s.refresh_rate_ms = 1000; }},
      {"refresh 1500 down", 0, 0, [](TuiSettings& s) { s.refresh_rate_ms = 1500; }, kKeyLeft,
       [](TuiSettings& s) { s.refresh_rate_ms = 1000; }},
      {"refresh 58000 up", 0, 0, [](TuiSettings& s) { s.refresh_rate_ms = 58000; }, kKeyRight,
       [](TuiSettings& s) { s.refresh_rate_ms = 59000; }},
      {"refresh 59000 up is the maximum", 0, 0, [](TuiSettings& s) { s.refresh_rate_ms = 59000; },
       kKeyRight, [](TuiSettings& s) { s.refresh_rate_ms = 60000; }},
      {"refresh 65535 up", 0, 0, [](TuiSettings& s) { s.refresh_rate_ms = 65535; }, kKeyRight,
       [](TuiSettings& s) { s.refresh_rate_ms = 60000; }},
      {"refresh Enter does nothing", 0, 0, none, kKeyEnter, nullptr},
      {"empty pools Enter", 0, 1, none, kKeyEnter,
       [](TuiSettings& s) { s.show_empty_pools = true; }},
      {"raw amounts Space", 0, 2, none, kKeySpace,
       [](TuiSettings& s) { s.show_raw_amounts = false; }},
      {"raw amounts left flips too", 0, 2, none, 'h',
       [](TuiSettings& s) { s.show_raw_amounts = false; }},
      {"layout down wraps", 1, 0, none, kKeyLeft, [](TuiSettings& s) { s.social_layout = 22; }},
      {"layout up wraps", 1, 0, [](TuiSettings& s) { s.social_layout = 22; }, kKeyEnter,
       [](TuiSettings& s) { s.social_layout = 0; }},
      {"theme down from GitHub Dark", 2, 0, none, kKeyLeft,
       [](TuiSettings& s) { s.color_theme = 81; }},
      {"theme up wraps", 2, 0, [](TuiSettings& s) { s.color_theme = 81; }, 'l',
       [](TuiSettings& s) { s.color_theme = 0; }},
      {"websocket", 3, 0, none, kKeyRight, [](TuiSettings& s) { s.ws_enabled = false; }},
      {"rpc timeout", 3, 1, none, kKeyRight, [](TuiSettings& s) { s.rpc_timeout_ms = 11000; }},
      {"poll interval", 3, 2, none, kKeyLeft, [](TuiSettings& s) { s.polling_interval_ms = 4000; }},
      {"agent posts", 3, 3, none, kKeyEnter, [](TuiSettings& s) { s.agent_auto_post = true; }},
      {"side", 4, 0, none, kKeyLeft, [](TuiSettings& s) { s.default_side = 1; }},
      {"side back", 4, 0, [](TuiSettings& s) { s.default_side = 1; }, kKeyRight,
       [](TuiSettings& s) { s.default_side = 0; }},
      {"confirm", 4, 1, none, kKeySpace, [](TuiSettings& s) { s.confirm_trades = false; }},
      {"order type from a stray value", 4, 2, [](TuiSettings& s) { s.default_order_type = 5; },
       kKeyEnter, [](TuiSettings& s) { s.default_order_type = 0; }},
      {"key help row", 5, 0, none, kKeyRight, nullptr},
      {"key help row Enter", 5, 5, none, kKeyEnter, nullptr},
      {"row past the page", 0, 5, none, kKeyRight, nullptr},
      {"another key", 0, 0, none, 'x', nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_->settings = TuiSettings{};
    c.before(ui_->settings);
    // Copied after `before` has run, so `change` describes just the effect of the key.
    TuiSettings expected = ui_->settings;
    if (c.change) c.change(expected);
    // The cases share one UiState, so the flag of the previous case has to be cleared for the
    // check below to mean anything.
    ui_->overlays.settings_changed = false;
    open_page(c.page, c.row);
    EXPECT_EQ(press(c.key), MenuKeyResult::None);
    EXPECT_EQ(ui_->settings, expected);
    EXPECT_EQ(ui_->overlays.settings_changed, c.change != nullptr);
    EXPECT_TRUE(ui_->overlays.settings_open);
  }
}

TEST_F(TuiSettingsMenuTest, ThemeAndSharedSettingsApplyAtOnce) {
  // The theme starts at 0: left wraps to 81, the first right wraps back to 0 and the second
  // reaches 1.
  open_page(2, 0);
  press(kKeyLeft);
  EXPECT_EQ(active_palette(), theme_table()[81].palette);
  press(kKeyRight);
  press(kKeyRight);
  EXPECT_EQ(active_palette(), theme_table()[1].palette);

  open_page(1, 0);
  // Two steps from layout 0 give 2, read from the shared state while the pages are still open, so
  // the copy does not wait for the save.
  press(kKeyRight);
  press(kKeyRight);
  EXPECT_EQ(app_->feed.social_layout, 2);
  // Row 3 of page 3 is the posting switch; the second Enter shows that turning it off is shared as
  // well.
  open_page(3, 3);
  press(kKeyEnter);
  EXPECT_TRUE(app_->feed.agent_auto_post);
  press(kKeyEnter);
  EXPECT_FALSE(app_->feed.agent_auto_post);
}

TEST_F(TuiSettingsMenuTest, PageKeysMoveTheCursors) {
  Overlays& o = ui_->overlays;
  open_page(0, 0);
  // Digits count from 1 and pages from 0, so 4 selects page 3. Row 2 is then a position that the
  // next page change must reset.
  press('4');
  EXPECT_EQ(o.settings_page, 3);
  press('j');
  press('j');
  EXPECT_EQ(o.settings_row, 2);
  press('6');
  EXPECT_EQ(o.settings_page, 5);
  EXPECT_EQ(o.settings_row, 0);
  press('k');
  EXPECT_EQ(o.settings_row, 5);  // wraps to the last of six rows
  press(kKeyDown);
  EXPECT_EQ(o.settings_row, 0);
  // There are six pages, so 7 matches no page and the current one stays.
  press('7');
  EXPECT_EQ(o.settings_page, 5);
  // With a single row, stepping down computes (0 + 1) % 1 and stays at 0.
  press('3');
  press(kKeyDown);
  EXPECT_EQ(o.settings_row, 0);  // one row
  // Moving between pages and rows is not a change, so closing now would write nothing.
  EXPECT_FALSE(o.settings_changed);
}

TEST_F(TuiSettingsMenuTest, ClosingThePagesSavesOnlyAChange) {
  Overlays& o = ui_->overlays;
  // With no change made, closing must not create the file in the fresh home directory.
  open_page(0, 0);
  press('b');
  EXPECT_FALSE(o.settings_open);
  EXPECT_TRUE(o.menu_open);
  EXPECT_FALSE(std::filesystem::exists(file()));

  open_page(2, 0);
  press(kKeyRight);
  EXPECT_TRUE(o.settings_changed);
  press(kKeyEscape);
  EXPECT_FALSE(o.settings_open);
  EXPECT_TRUE(o.menu_open);
  EXPECT_FALSE(o.settings_changed);
  // Reads the file back instead of looking at ui_->settings, which would hold 1 even if nothing
  // had been saved.
  EXPECT_EQ(read_tui_settings().color_theme, 1);
}

// Every row that holds a setting changes it through the keys alone, from the menu's first entry.
TEST_F(TuiSettingsMenuTest, EveryRowIsReachable) {
  for (uint8_t page = 0; page < kSettingsPageCount; ++page) {
    const auto items = settings_page_items(page);
    for (size_t row = 0; row < items.size(); ++row) {
      SCOPED_TRACE(std::string(items[row].label));
      ui_->settings = TuiSettings{};
      // Fresh overlays put the cursor back on OPTIONS and the pages on their first row; positions
      // from the previous round would send the keys below elsewhere.
      ui_->overlays = Overlays{};
      ui_->overlays.menu_open = true;
      press(kKeyEnter);
      // Page 0 is the key 1, page 5 the key 6.
      press('1' + page);
      for (size_t i = 0; i < row; ++i) press('j');
      press('l');
      // An Info row must leave the defaults untouched, and any other row must move away from them.
      // A new setting whose default is already its upper limit would fail here, since l cannot
      // raise it.
      EXPECT_EQ(ui_->settings != TuiSettings{}, items[row].kind != SettingsItemKind::Info);
    }
  }
}

}  // namespace
}  // namespace vmr::tui
