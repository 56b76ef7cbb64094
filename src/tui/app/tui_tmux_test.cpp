// `vmr tui` in a real terminal (tmux) against the local node: the loading lines, the small-window
// text, a resize, and quitting with the terminal put back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"
#include "support/tui_node.hpp"
#include "support/tui_state_fixture.hpp"
#include "support/vmr_process.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using std::chrono::milliseconds;
using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr milliseconds kTmuxDeadline{20000};

class TuiInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
    testing::load_tui_fixture_into_node(node_);
    // The signer's key file where the default path points: under HOME, not the working folder.
    home_ = testing::make_temp_dir();
    const std::string folder = home_ + "/.config/solana";
    std::filesystem::create_directories(folder);
    const auto key = testing::write_keypair_file(folder, 5);
    std::filesystem::rename(key.path, folder + "/id.json");
  }

  TmuxRunOptions options(uint16_t cols, uint16_t rows) {
    std::map<std::string, std::string> env =
        testing::ServiceStandIn::instance().relay_environment();
    env["HOME"] = home_;
    env["VELMOR_DEVNET_RPC_URL"] = node_.url();
    env["VELMOR_DEVNET_WS_URL"] = "ws://127.0.0.1:1/";
    return TmuxRunOptions{.args = {"tui", "-n", "devnet"}, .env = env, .cols = cols, .rows = rows};
  }

  // Quits with `keys`, then checks what the terminal was left with.
  void expect_clean_quit(TmuxSession& session, std::initializer_list<std::string_view> keys) {
    session.keys(keys);
    EXPECT_EQ(session.wait_for_exit(kTmuxDeadline), 0) << session.stderr_text();
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(session.cursor_visible());
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  std::string home_;
};

TEST_F(TuiInTmux, LoadsThenTooSmallThenResizedAndQuitsWithQTwice) {
  TmuxSession session(options(39, 30));
  ASSERT_TRUE(session.wait_for_text("Terminal too small", kTmuxDeadline)) << session.stderr_text();
  EXPECT_TRUE(session.alternate_screen());
  EXPECT_EQ(session.stderr_text(), "Loading pools from devnet (" + node_.url() +
                                       ")...\nLoaded 4 pools. Starting TUI...\n");
  // In the theme's text colour (the default theme: no settings file in HOME).
  const Colour text = theme_table()[0].palette[static_cast<size_t>(PaletteSlot::Text)];
  EXPECT_NE(
      session.screen_with_colours().find(fmt::format("38;2;{};{};{}", text.r, text.g, text.b)),
      std::string::npos)
      << session.screen_with_colours();

  session.resize(40, 5);
  const auto end = std::chrono::steady_clock::now() + kTmuxDeadline;
  while (session.screen().find("Terminal too small") != std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(session.screen().find("Terminal too small"), std::string::npos) << session.screen();

  // One q only asks. Its question has no room on so small a window: grown again, vmr shows it,
  // having read the q and run on.
  session.keys({"q"});
  session.resize(100, 30);
  ASSERT_TRUE(session.wait_for_text("Press q again to quit", kTmuxDeadline)) << session.screen();
  EXPECT_FALSE(session.wait_for_exit(milliseconds(0)).has_value());
  expect_clean_quit(session, {"q"});
}

TEST_F(TuiInTmux, CtrlCQuitsAtOnce) {
  TmuxSession session(options(80, 24));
  const auto end = std::chrono::steady_clock::now() + kTmuxDeadline;
  while (!session.alternate_screen() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(session.alternate_screen()) << session.stderr_text();
  expect_clean_quit(session, {"C-c"});
}

// A signal that ends the program puts the terminal back first, SIGINT as much as SIGTERM: the
// primary screen, the cursor, no mouse reports, line mode; the process ends by that signal.
TEST_F(TuiInTmux, AnEndingSignalPutsTheTerminalBack) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TmuxSession session(options(80, 24));
    ASSERT_TRUE(session.wait_for_text("2:Pools", kTmuxDeadline)) << session.stderr_text();
    ASSERT_TRUE(session.mouse_reporting());
    session.signal_vmr(signal);
    EXPECT_EQ(session.wait_for_exit(kTmuxDeadline), 128 + signal) << session.stderr_text();
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_FALSE(session.mouse_reporting());
    std::istringstream settings(session.terminal_settings());
    std::set<std::string> on;
    for (std::string word; settings >> word;) on.insert(word);
    EXPECT_TRUE(on.contains("icanon") && on.contains("echo") && on.contains("isig"))
        << session.terminal_settings();
  }
}

// A word the application does not know stops it before anything is read or shown: the
// --name=value form of a known option as much as an unknown one, exit 1.
TEST_F(TuiInTmux, AWordItDoesNotKnowEndsItBeforeAnything) {
  for (const std::string& word : {"--url=" + node_.url(), std::string("--bogus")}) {
    SCOPED_TRACE(word);
    node_.reset();
    TmuxRunOptions run = options(80, 24);
    run.args.push_back(word);
    TmuxSession session(run);
    EXPECT_EQ(session.wait_for_exit(kTmuxDeadline), 1);
    EXPECT_EQ(session.stderr_text(),
              "Error: unknown option '" + word + "' for 'vmr tui'\nerror: InvalidArgument\n");
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(node_.requests().empty());
  }
}

// A thread started in the Chan panel's composer: its first post reaches the relay stand-in, which
// acknowledges it.
TEST_F(TuiInTmux, ChanComposerPostReachesTheRelay) {
  TmuxSession session(options(100, 30));
  ASSERT_TRUE(session.wait_for_text("2:Pools", kTmuxDeadline)) << session.stderr_text();
  session.literal("\\");            // show the Chan panel, the last in tab order
  session.keys({"BTab", "Space"});  // focus it and maximise it
  ASSERT_TRUE(session.wait_for_text("/defi/", kTmuxDeadline)) << session.screen();
  session.keys({"Enter", "n"});  // the first board's threads, then a new one
  session.literal("smoke test");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("[ok]", kTmuxDeadline)) << session.screen();
  const std::string stored = testing::ServiceStandIn::instance().stored_events();
  EXPECT_NE(stored.find("\"content\":\"smoke test\""), std::string::npos) << stored;
  expect_clean_quit(session, {"C-c"});
}

}  // namespace
}  // namespace vmr::tui
