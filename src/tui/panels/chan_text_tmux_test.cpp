// Text beyond ASCII in a real terminal (tmux): a board named in another script and a post with an
// em dash and a wide ideograph show as their characters in the Chan panel; thread titles with emoji
// drawn as one wide character keep every row's columns.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/json_util.hpp"
#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"

namespace vmr::tui {
namespace {

using testing::ServiceStandIn;
using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr std::chrono::milliseconds kChanTextTmuxDeadline{20000};

TEST(ChanTextInTmux, PostsAndBoardNamesBeyondAsciiShowAsCharacters) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  ServiceStandIn& relay = ServiceStandIn::instance();
  const std::string post = "gm \xe2\x80\x94 \xe6\x9d\xbf ok";  // an em dash, a wide ideograph
  const std::string board = "/\xe6\x9d\xbf/";
  for (const auto& [tag, content] : {std::pair{std::string("/defi/"), post},
                                     std::pair{board, std::string("on its own board")}}) {
    const Json event = {{"seed", std::string(64, '4')},
                        {"created_at", now_unix_seconds() - 100},
                        {"kind", 42},
                        {"tags", Json::array({Json::array({"t", "velmor"}), Json::array({"t", tag}),
                                              Json::array({"subject", "utf8"})})},
                        {"content", content},
                        {"store", true}};
    relay.relay_sign(event.dump());
  }
  std::map<std::string, std::string> env = relay.relay_environment();
  env["VELMOR_DEVNET_RPC_URL"] = "http://127.0.0.1:1/";
  env["VELMOR_DEVNET_WS_URL"] = "ws://127.0.0.1:1/";
  TmuxSession session(
      TmuxRunOptions{.args = {"tui", "-n", "devnet"}, .env = env, .cols = 100, .rows = 30});
  ASSERT_TRUE(session.wait_for_text("2:Pools", kChanTextTmuxDeadline)) << session.stderr_text();
  session.literal("\\");
  session.keys({"BTab", "Space"});
  EXPECT_TRUE(session.wait_for_text(board + "  1t 1m", kChanTextTmuxDeadline)) << session.screen();
  ASSERT_TRUE(session.wait_for_text("/defi/  1t 1m", kChanTextTmuxDeadline)) << session.screen();
  session.keys({"Enter"});  // /defi/'s threads
  ASSERT_TRUE(session.wait_for_text("utf8", kChanTextTmuxDeadline)) << session.screen();
  session.keys({"Enter"});  // the thread's posts
  EXPECT_TRUE(session.wait_for_text(post, kChanTextTmuxDeadline)) << session.screen();
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kChanTextTmuxDeadline), 0) << session.stderr_text();
}

// The screen but its last row (the status bar, whose connection counters change as they please).
std::string panel_rows(const std::string& screen) {
  const size_t last = screen.rfind('\n', screen.size() > 1 ? screen.size() - 2 : 0);
  return screen.substr(0, last == std::string::npos ? 0 : last);
}

// The screen with each emoji cluster replaced by "@@", the two columns it takes. Where the
// terminal draws the heart with VS16 one column wide (tmux 3.3 does), the blank written beside it
// is its second column.
std::string cluster_columns(std::string screen, const std::string& family, const std::string& flag,
                            const std::string& heart) {
  for (const std::string& drawn : {family, flag, heart + " ", heart}) {
    for (size_t at = screen.find(drawn); at != std::string::npos; at = screen.find(drawn, at)) {
      screen.replace(at, drawn.size(), "@@");
    }
  }
  return screen;
}

// Thread titles holding a family joined by ZWJ, a flag and a heart with VS16: the Chan panel goes
// from the boards to the threads and to the posts, each a frame drawn by difference over rows that
// held the emoji elsewhere. Every row keeps its border in the last column, and the panel is what
// a whole redraw (after a resize) shows: no stale cell.
TEST(ChanTextInTmux, EmojiClustersKeepEveryRowsColumnsThroughFrameDiffs) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  ServiceStandIn& relay = ServiceStandIn::instance();
  const std::string family =
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
  const std::string flag = "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8";
  const std::string heart = "\xe2\x9d\xa4\xef\xb8\x8f";
  const std::string title = "fam " + family + " flag " + flag + " love" + heart + "end";
  // An hour old: no agent joins a thread this quiet while the test runs.
  int64_t at = now_unix_seconds() - 3600;
  for (const std::string& subject : {title, "x" + title}) {
    const Json event = {
        {"seed", std::string(64, '5')},
        {"created_at", at++},
        {"kind", 42},
        {"tags", Json::array({Json::array({"t", "velmor"}), Json::array({"t", "/nft/"}),
                              Json::array({"subject", subject})})},
        {"content", "post " + family + flag + heart + "!"},
        {"store", true}};
    relay.relay_sign(event.dump());
  }
  std::map<std::string, std::string> env = relay.relay_environment();
  env["VELMOR_DEVNET_RPC_URL"] = "http://127.0.0.1:1/";
  env["VELMOR_DEVNET_WS_URL"] = "ws://127.0.0.1:1/";
  constexpr uint16_t kCols = 100;
  constexpr uint16_t kRows = 30;
  TmuxSession session(
      TmuxRunOptions{.args = {"tui", "-n", "devnet"}, .env = env, .cols = kCols, .rows = kRows});
  ASSERT_TRUE(session.wait_for_text("2:Pools", kChanTextTmuxDeadline)) << session.stderr_text();
  session.literal("\\");
  session.keys({"BTab", "Space"});
  ASSERT_TRUE(session.wait_for_text("/nft/  2t 2m", kChanTextTmuxDeadline)) << session.screen();
  const auto expect_whole_rows = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const std::string shown = session.screen();
    const std::string columns = cluster_columns(shown, family, flag, heart);
    size_t row = 0;
    // Every row but the status bar is the panel's: its top, its rows between borders, its bottom.
    for (size_t start = 0; start < columns.size() && row + 1 < kRows; ++row) {
      const size_t end = columns.find('\n', start);
      const std::string line = columns.substr(start, end - start);
      start = end == std::string::npos ? columns.size() : end + 1;
      EXPECT_EQ(line.size(), kCols) << "row " << row << "\n" << shown;
      if (row > 0 && row + 2 < kRows && !line.empty()) {
        EXPECT_EQ(line.back(), '|') << "row " << row << "\n" << shown;
      }
    }
    // A whole redraw, after a resize there and back, shows the same.
    const auto redrawn = [&](size_t width, const std::string& want) {
      const auto deadline = std::chrono::steady_clock::now() + kChanTextTmuxDeadline;
      for (;;) {
        const std::string now = session.screen();
        if (want.empty() ? now.find('\n') == width : panel_rows(now) == want) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };
    session.resize(kCols + 2, kRows);
    ASSERT_TRUE(redrawn(kCols + 2, "")) << session.screen();
    session.resize(kCols, kRows);
    EXPECT_TRUE(redrawn(kCols, panel_rows(shown))) << session.screen() << "\nwas\n" << shown;
  };
  session.keys({"j", "j", "j", "j"});  // to /nft/, its threads listed under it
  ASSERT_TRUE(session.wait_for_text("+ x" + title.substr(0, 4), kChanTextTmuxDeadline))
      << session.screen();
  expect_whole_rows("the boards with the threads of /nft/");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("/nft/ - Threads", kChanTextTmuxDeadline)) << session.screen();
  expect_whole_rows("the threads of /nft/");
  session.keys({"j"});
  ASSERT_TRUE(session.wait_for_text("v#2", kChanTextTmuxDeadline)) << session.screen();
  expect_whole_rows("the second thread selected");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("/nft/ > fam", kChanTextTmuxDeadline)) << session.screen();
  expect_whole_rows("the posts of the second thread");
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kChanTextTmuxDeadline), 0) << session.stderr_text();
}

}  // namespace
}  // namespace vmr::tui
