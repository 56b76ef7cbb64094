/*
 * Tests the settings from text to record, from record to text, through a real file, and as menu
 * rows. The parse and format tests work purely in memory; the file tests use a fixture that points
 * HOME at a temporary folder, so the user's own settings are not touched. One expected text of the
 * defaults serves both the formatter and the written file, so a new default or a new line means
 * changing it once. change_setting is not exercised here.
 */
#include "tui/ui/settings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/atomic_file.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::ScopedEnv;

// A fresh HOME (and no XDG_CONFIG_HOME) for one test; the settings file lives below it.
class TuiSettingsFileTest : public ::testing::Test {
 protected:
  TuiSettingsFileTest() : home_(vmr::testing::make_temp_dir()) {}
  // read_tui_settings changes the process-wide palette, so theme 0 is put back for the tests that
  // run afterwards.
  ~TuiSettingsFileTest() override { install_theme(0); }

  // Spells out the expected location by hand instead of asking tui_config_path, so the tests can
  // check that function against it.
  std::string folder() const { return home_ + "/.config/velmor"; }
  std::string file() const { return folder() + "/tui.conf"; }
  void write_file(const std::string& text) const {
    std::filesystem::create_directories(folder());
    // Binary mode keeps the bytes as given, which the size test relies on. The temporary stream
    // closes at the end of the statement, so the text is on disk before the next call.
    std::ofstream(file(), std::ios::binary) << text;
  }

  // Must be declared before home_env_, whose initializer reads it; members are initialized in
  // order of declaration.
  std::string home_;
  ScopedEnv home_env_{"HOME", home_};
  // A value inherited from the environment could move the settings folder away from the .config
  // folder below HOME.
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", std::nullopt};
};

// Compared byte for byte, so it fixes the order of the lines as well as the default values.
constexpr std::string_view kTuiDefaultSettingsFile =
    "# Velmor TUI settings\n"
    "color_theme=GitHub Dark\n"
    "refresh_rate_ms=5000\n"
    "show_empty_pools=false\n"
    "show_raw_amounts=true\n"
    "social_layout=Classic\n"
    "default_network=1\n"
    "ws_enabled=true\n"
    "rpc_timeout_ms=10000\n"
    "polling_interval_ms=5000\n"
    "default_side=0\n"
    "confirm_trades=true\n"
    "default_order_type=0\n"
    "default_panels=23\n"
    "agent_auto_post=false\n";

TEST(TuiSettingsParse, FileTextToSettings) {
  struct Case {
    std::string text;
    // It is applied to a fresh record, so an empty function means that the text must change
    // nothing at all.
    std::function<void(TuiSettings&)> expect;  // the change from the defaults
  };
  const Case cases[] = {
      {"", [](TuiSettings&) {}},
      {"color_theme = Dracula", [](TuiSettings& s) { s.color_theme = 1; }},
      {"color_theme=dracula", [](TuiSettings&) {}},
      {"\t color_theme\t=\tWarm Light \r\n", [](TuiSettings& s) { s.color_theme = 81; }},
      {"color_theme=Twitter/X\nsocial_layout=Twitter/X",
       [](TuiSettings& s) {
         // The same name stands in both tables at different indexes, which shows that each key
         // searches its own table.
         s.color_theme = 51;
         s.social_layout = 2;
       }},
      {"social_layout=Mastodon", [](TuiSettings& s) { s.social_layout = 22; }},
      {"social_layout=GitHub Dark", [](TuiSettings&) {}},
      {"refresh_rate_ms=70000", [](TuiSettings&) {}},
      {"refresh_rate_ms=0", [](TuiSettings& s) { s.refresh_rate_ms = 0; }},
      {"refresh_rate_ms=65535", [](TuiSettings& s) { s.refresh_rate_ms = 65535; }},
      {"refresh_rate_ms=-1\nrpc_timeout_ms=+5\npolling_interval_ms=12ms\ndefault_panels=",
       [](TuiSettings&) {}},
      {"default_panels=2047", [](TuiSettings& s) { s.default_panels = 2047; }},
      {"default_network=255\ndefault_side=256", [](TuiSettings& s) { s.default_network = 255; }},
      {"default_side=1\ndefault_order_type=7",
       [](TuiSettings& s) {
         s.default_side = 1;
         s.default_order_type = 7;  // no range is enforced when reading
       }},
      {"ws_enabled=on", [](TuiSettings& s) { s.ws_enabled = false; }},
      {"ws_enabled=TRUE\nconfirm_trades=",
       [](TuiSettings& s) {
         // Both flags default to true, so the false seen here proves that unrecognised and empty
         // text is stored as false and not skipped.
         s.ws_enabled = false;
         s.confirm_trades = false;
       }},
      {"show_empty_pools=1\nshow_raw_amounts=no\nagent_auto_post=yes",
       [](TuiSettings& s) {
         // "1" and "yes" read as true and "no" as false; all three values differ from the
         // defaults.
         s.show_empty_pools = true;
         s.show_raw_amounts = false;
         s.agent_auto_post = true;
       }},
      {"color_theme=Nord\ncolor_theme=Dracula\ncolor_theme=nope",
       [](TuiSettings& s) { s.color_theme = 1; }},  // last valid line wins
      {"#color_theme=Nord\n  # refresh_rate_ms=1\n", [](TuiSettings&) {}},
      {"Color_Theme=Nord\nrefresh_rate_ms 3000\nunknown=1\n=5", [](TuiSettings&) {}},
      {"refresh_rate_ms==3000", [](TuiSettings&) {}},  // the value is "=3000"
      {"refresh_rate_ms=3000=", [](TuiSettings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TuiSettings expected;
    c.expect(expected);
    // The whole record is compared, so a line that also altered some other field would fail its
    // case.
    EXPECT_EQ(parse_tui_settings(c.text), expected);
  }
}

TEST(TuiSettingsFormat, DefaultsAndEveryField) {
  std::array<char, kTuiConfigWriteBufferSize> buffer{};
  // An error becomes "<fail>", which shows up as a readable mismatch.
  EXPECT_EQ(format_tui_settings(TuiSettings{}, buffer).value_or("<fail>"), kTuiDefaultSettingsFile);

  // Each of the 14 fields gets a value other than its default, so a row missing from the table or
  // tied to the wrong field shows up in the text or in the round trip.
  TuiSettings s;
  s.refresh_rate_ms = 0;
  s.rpc_timeout_ms = 60000;
  s.polling_interval_ms = 1000;
  s.default_panels = 65535;
  s.color_theme = 52;
  s.show_empty_pools = true;
  s.show_raw_amounts = false;
  // Layout 3 and theme 52 are both named "4chan", so reading the text back also checks that the
  // two names are not mixed up.
  s.social_layout = 3;
  s.default_network = 0;
  s.ws_enabled = false;
  s.default_side = 1;
  s.confirm_trades = false;
  s.default_order_type = 1;
  s.agent_auto_post = true;
  const std::string_view text = format_tui_settings(s, buffer).value_or("<fail>");
  EXPECT_EQ(text,
            "# Velmor TUI settings\n"
            "color_theme=4chan\n"
            "refresh_rate_ms=0\n"
            "show_empty_pools=true\n"
            "show_raw_amounts=false\n"
            "social_layout=4chan\n"
            "default_network=0\n"
            "ws_enabled=false\n"
            "rpc_timeout_ms=60000\n"
            "polling_interval_ms=1000\n"
            "default_side=1\n"
            "confirm_trades=false\n"
            "default_order_type=1\n"
            "default_panels=65535\n"
            "agent_auto_post=true\n");
  // `text` is a view into `buffer`, so this has to run before the buffer is written again.
  EXPECT_EQ(parse_tui_settings(text), s);

  // The heading takes 22 bytes and "color_theme=4chan" with its newline 18, which uses up all 40
  // and leaves no room for the refresh rate.
  std::array<char, 40> small{};
  EXPECT_FALSE(format_tui_settings(s, small).has_value());
}

TEST_F(TuiSettingsFileTest, ReadsTheFileAndInstallsItsTheme) {
  EXPECT_EQ(tui_config_path(), file());
  write_file("color_theme = Dracula\nrefresh_rate_ms=0\n");
  const TuiSettings s = read_tui_settings();
  EXPECT_EQ(s.color_theme, 1);
  EXPECT_EQ(s.refresh_rate_ms, 0);
  EXPECT_EQ(active_palette(), theme_table()[1].palette);
  EXPECT_EQ(theme_name(s), "Dracula");
}

TEST_F(TuiSettingsFileTest, MissingOrOversizedFileGivesTheDefaults) {
  // Starts from another theme, so the check below shows that the defaults' theme really gets
  // installed when there is no file.
  install_theme(5);
  EXPECT_EQ(read_tui_settings(), TuiSettings{});
  EXPECT_EQ(active_palette(), theme_table()[0].palette);

  // 8,192 bytes are read; one more and the whole file is ignored.
  std::string text = "color_theme=Nord\n#";
  // Stretches the comment on the last line to exactly 8192 bytes in total; as a comment, the
  // filler cannot affect the result.
  text.resize(kTuiConfigMaxBytes, 'x');
  write_file(text);
  // Index 3 is Nord, not the default 0, so the file was read and not ignored.
  EXPECT_EQ(read_tui_settings().color_theme, 3);
  write_file(text + "x");
  EXPECT_EQ(read_tui_settings(), TuiSettings{});

  std::filesystem::remove(file());
  // A directory at the file's path makes the path exist while reading it as a file fails.
  std::filesystem::create_directory(file());  // unreadable as a file
  EXPECT_EQ(read_tui_settings(), TuiSettings{});
}

TEST_F(TuiSettingsFileTest, NoHomeKeepsTheDefaultsAndWritesNothing) {
  // Hides the fixture's HOME, while folder() still builds its path from home_, so the last check
  // looks where a file would have gone.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(tui_config_path().has_value());
  EXPECT_EQ(read_tui_settings(), TuiSettings{});
  write_tui_settings(TuiSettings{});  // silently nothing
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(TuiSettingsFileTest, WriteCreatesTheFolderAndReplacesTheFile) {
  write_tui_settings(TuiSettings{});
  EXPECT_EQ(vmr::testing::read_file(file()), kTuiDefaultSettingsFile);

  TuiSettings changed;
  // Index 81 is "Warm Light", so the round trip also covers a name with a blank inside.
  changed.color_theme = 81;
  changed.agent_auto_post = true;
  write_tui_settings(changed);
  EXPECT_EQ(read_tui_settings(), changed);
  // Nothing else is left in the folder.
  size_t entries = 0;
  // A temporary file left behind by the atomic write would make the count 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(TuiSettingsFileTest, WriteThatFailsMidwayLeavesTheOldFile) {
  write_file("color_theme=Nord\n");
  TuiSettings changed;
  changed.color_theme = 1;
  set_atomic_write_interruption_for_testing(20);
  write_tui_settings(changed);
  // Cleared before the check so that the interruption does not carry over to later writes in this
  // process.
  set_atomic_write_interruption_for_testing(std::nullopt);
  // The old text lacks the heading that the formatter writes, so even a partial rewrite would be
  // noticed.
  EXPECT_EQ(vmr::testing::read_file(file()), "color_theme=Nord\n");
}

TEST_F(TuiSettingsFileTest, WriteIntoAFolderThatIsAFileDoesNothing) {
  std::filesystem::create_directories(home_ + "/.config");
  // Only .config is made as a folder; a plain file takes the name of the settings folder, so it
  // cannot be created.
  std::ofstream(folder()) << "not a folder";
  write_tui_settings(TuiSettings{});
  EXPECT_EQ(vmr::testing::read_file(folder()), "not a folder");
}

TEST(TuiSettingsPages, RowsOfEveryPage) {
  struct Row {
    size_t page;
    size_t row;
    std::string_view label;
    SettingsItemKind kind;
    SettingKey setting;
  };
  using K = SettingsItemKind;
  using S = SettingKey;
  const Row rows[] = {
      {0, 0, "Refresh Rate", K::Number, S::RefreshRate},
      {0, 1, "Show Empty Pools", K::Switch, S::ShowEmptyPools},
      {0, 2, "Show Raw Amounts", K::Switch, S::ShowRawAmounts},
      {1, 0, "Social Layout", K::Choice, S::SocialLayout},
      {2, 0, "Color Theme", K::Choice, S::ColorTheme},
      {3, 0, "WebSocket", K::Switch, S::WsEnabled},
      {3, 1, "RPC Timeout", K::Number, S::RpcTimeout},
      {3, 2, "Poll Interval", K::Number, S::PollingInterval},
      {3, 3, "Agent Posts", K::Switch, S::AgentAutoPost},
      {4, 0, "Default Side", K::Choice, S::DefaultSide},
      {4, 1, "Confirm Trades", K::Switch, S::ConfirmTrades},
      {4, 2, "Order Type", K::Choice, S::DefaultOrderType},
      {5, 0, "0-9: Toggle panels", K::Info, S::None},
      {5, 5, "?: Help overlay", K::Info, S::None},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const auto items = settings_page_items(r.page);
    // ASSERT stops the test here, since indexing a span past its end would be undefined behaviour.
    ASSERT_LT(r.row, items.size());
    EXPECT_EQ(items[r.row].label, r.label);
    EXPECT_EQ(items[r.row].kind, r.kind);
    EXPECT_EQ(items[r.row].setting, r.setting);
    EXPECT_FALSE(items[r.row].description.empty());
  }
  // Exact sizes catch an added or removed row that the samples above do not name.
  const size_t sizes[] = {3, 1, 1, 4, 3, 6};
  for (size_t page = 0; page < kSettingsPageCount; ++page) {
    EXPECT_EQ(settings_page_items(page).size(), sizes[page]) << page;
  }
  EXPECT_TRUE(settings_page_items(kSettingsPageCount).empty());
  EXPECT_EQ(settings_page_items(3)[3].description, "Let the advisor post to vmrchan.");
}

TEST(TuiSettingsPages, SocialLayoutNames) {
  EXPECT_EQ(social_layout_name(0), "Classic");
  EXPECT_EQ(social_layout_name(11), "Reddit");
  EXPECT_EQ(social_layout_name(22), "Mastodon");
  // 23 is the first index past the table and 255 the largest a uint8_t field can hold.
  EXPECT_EQ(social_layout_name(23), "Classic");
  EXPECT_EQ(social_layout_name(255), "Classic");
}

}  // namespace
}  // namespace vmr::tui
