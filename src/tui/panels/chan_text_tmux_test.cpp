// Text beyond ASCII in a real terminal (tmux): a board named in another script and a post with an
// em dash and a wide ideograph show as their characters in the Chan panel.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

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
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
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

}  // namespace
}  // namespace vmr::tui
