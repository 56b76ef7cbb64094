// The keys in a real terminal (tmux) against the local node: help, the menu, a panel toggle,
// maximising, and a pending quit that another key clears. A key that must not act is checked once
// the screen shows it was read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "support/eventually.hpp"
#include "support/local_node.hpp"
#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"
#include "support/tui_node.hpp"
#include "support/vmr_process.hpp"

namespace vmr::tui {
namespace {

using std::chrono::milliseconds;
using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr milliseconds kKeysTmuxDeadline{20000};
// What the status bar shows while a quit waits for its second q.
constexpr std::string_view kQuitQuestion = "Press q again to quit";

class TuiKeysInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
    testing::load_tui_fixture_into_node(node_);
    home_ = testing::make_temp_dir();
  }

  // vmr tui on 100 x 30 against the node, its frame up (the status bar shows the network).
  std::unique_ptr<TmuxSession> start() {
    auto session = std::make_unique<TmuxSession>(
        TmuxRunOptions{.args = {"tui", "-n", "devnet"},
                       .env = {{"HOME", home_},
                               {"VELMOR_DEVNET_RPC_URL", node_.url()},
                               {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                               {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                       .cols = 100,
                       .rows = 30});
    EXPECT_TRUE(session->wait_for_text("2:Pools", kKeysTmuxDeadline)) << session->screen();
    return session;
  }

  // Waits until `text` is gone from the screen; false at the deadline.
  static bool wait_until_gone(TmuxSession& session, std::string_view text) {
    const auto end = std::chrono::steady_clock::now() + kKeysTmuxDeadline;
    while (session.screen().find(text) != std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  std::string home_;
};

TEST_F(TuiKeysInTmux, HelpMenuToggleAndMaximise) {
  auto session = start();
  session->keys({"?"});
  EXPECT_TRUE(session->wait_for_text("  Velmor TUI - Help", kKeysTmuxDeadline))
      << session->screen();
  session->keys({"x"});  // any key closes help
  EXPECT_TRUE(wait_until_gone(*session, "Velmor TUI - Help")) << session->screen();

  session->keys({"Escape"});
  EXPECT_TRUE(session->wait_for_text(" Velmor Dashboard ", kKeysTmuxDeadline)) << session->screen();
  session->keys({"Escape"});
  EXPECT_TRUE(wait_until_gone(*session, "Velmor Dashboard")) << session->screen();

  // 5 hides the Events panel and shows it again.
  ASSERT_NE(session->screen().find("5:Events"), std::string::npos) << session->screen();
  session->keys({"5"});
  EXPECT_TRUE(wait_until_gone(*session, "5:Events")) << session->screen();
  session->keys({"5"});
  EXPECT_TRUE(session->wait_for_text("5:Events", kKeysTmuxDeadline)) << session->screen();

  // Space maximises the focused panel (Stats): the others leave the screen.
  session->keys({"Space"});
  EXPECT_TRUE(wait_until_gone(*session, "2:Pools")) << session->screen();
  session->keys({"Space"});
  EXPECT_TRUE(session->wait_for_text("2:Pools", kKeysTmuxDeadline)) << session->screen();

  session->keys({"C-c"});
  EXPECT_EQ(session->wait_for_exit(kKeysTmuxDeadline), 0);
}

// The AI panel's input line takes the keys typed into it, the dispatcher's and other panels'
// alike, until Enter hands the line to the advisor, whose answer shows in the chat.
TEST_F(TuiKeysInTmux, AiPanelInputLineTakesTheTypedQuestion) {
  auto session = start();
  session->keys({"9", "BTab"});  // show the AI panel, the last in tab order, and focus it
  ASSERT_TRUE(session->wait_for_text("t:Trader", kKeysTmuxDeadline)) << session->screen();
  session->keys({"Enter"});
  ASSERT_TRUE(session->wait_for_text("[INPUT]", kKeysTmuxDeadline)) << session->screen();
  session->literal("/help q5");
  session->keys({"BSpace", "BSpace", "BSpace", "q"});
  // Every key read, into the line: neither q nor 5 reached the dispatcher, which would have asked
  // to quit and hidden the Events panel.
  ASSERT_TRUE(session->wait_for_text("> /helpq_", kKeysTmuxDeadline)) << session->screen();
  EXPECT_EQ(session->screen().find(kQuitQuestion), std::string::npos) << session->screen();
  EXPECT_NE(session->screen().find("5:Events"), std::string::npos) << session->screen();
  EXPECT_FALSE(session->wait_for_exit(milliseconds(0)).has_value());
  session->keys({"BSpace", "Enter"});
  EXPECT_TRUE(wait_until_gone(*session, "[INPUT]")) << session->screen();
  // The advisor's chat worker answers "/help" in the chat view.
  // Maximised, so the monitor's notices do not push the answer out of view at once.
  session->keys({"Space"});
  EXPECT_TRUE(session->wait_for_text("/quote <addr> /risk /scout /farms", kKeysTmuxDeadline))
      << session->screen();

  session->keys({"C-c"});
  EXPECT_EQ(session->wait_for_exit(kKeysTmuxDeadline), 0);
}

// The model's board post is a question: a y held down from before the question until after it
// publishes nothing (the chat asks for the y again), and a y typed alone after a pause publishes
// it. The model (the service stand-in) asks for the post with its tool, then takes half a second
// over its last words, which the hold spans.
TEST_F(TuiKeysInTmux, AHeldYDoesNotPublishTheModelsPost) {
  testing::ServiceStandIn& service = testing::ServiceStandIn::instance();
  service.chat_streams(
      R"({"steps":[{"toolCalls":[{"index":0,"id":"c1","function":{"name":"vmrchan_post",)"
      R"("arguments":"{\"board\":\"Trading\",\"message\":\"gm from the model\"}"}}]},)"
      R"({"done":true}]})");
  service.chat_streams(R"({"steps":[{"wait":500},{"content":"Asked."},{"done":true}]})");
  auto session = std::make_unique<TmuxSession>(
      TmuxRunOptions{.args = {"tui", "-n", "devnet"},
                     .env = {{"HOME", home_},
                             {"VELMOR_DEVNET_RPC_URL", node_.url()},
                             {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                             {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"},
                             {"VELMOR_SERVICE_URL", service.url()},
                             {"VELMOR_KEY", "test-key"}},
                     .cols = 100,
                     .rows = 30});
  ASSERT_TRUE(session->wait_for_text("2:Pools", kKeysTmuxDeadline)) << session->screen();
  session->keys({"9", "BTab", "Space"});  // the AI panel, focused and maximised
  ASSERT_TRUE(session->wait_for_text("t:Trader", kKeysTmuxDeadline)) << session->screen();
  session->keys({"Enter"});
  ASSERT_TRUE(session->wait_for_text("[INPUT]", kKeysTmuxDeadline)) << session->screen();
  session->literal("post gm for me");
  session->keys({"Enter"});
  // The tool has run once the model is asked again: the post waits, its question not yet shown.
  const auto asked_twice = [&] { return service.requests("/v1/chat/completions").size() >= 2; };
  ASSERT_TRUE(testing::eventually(asked_twice, kKeysTmuxDeadline)) << session->screen();
  session->held_key("y", milliseconds(300), 60);
  ASSERT_TRUE(session->wait_for_text("Press y again to post", kKeysTmuxDeadline))
      << session->screen();
  EXPECT_NE(session->screen().find("? y/n"), std::string::npos) << session->screen();
  EXPECT_EQ(session->screen().find("Posted to"), std::string::npos) << session->screen();
  session->keys_after_a_pause({"y"});
  EXPECT_TRUE(session->wait_for_text("Posted to", kKeysTmuxDeadline)) << session->screen();
  session->keys({"C-c"});
  EXPECT_EQ(session->wait_for_exit(kKeysTmuxDeadline), 0);
}

// A q asks, another key takes the question back, and the next q only asks again: each step is seen
// on the screen before the next key, and vmr runs on until a q answers.
TEST_F(TuiKeysInTmux, AnotherKeyClearsAPendingQuit) {
  auto session = start();
  session->keys({"q"});
  ASSERT_TRUE(session->wait_for_text(kQuitQuestion, kKeysTmuxDeadline)) << session->screen();
  session->keys({"x"});
  ASSERT_TRUE(wait_until_gone(*session, kQuitQuestion)) << session->screen();
  session->keys({"q"});
  ASSERT_TRUE(session->wait_for_text(kQuitQuestion, kKeysTmuxDeadline)) << session->screen();
  EXPECT_FALSE(session->wait_for_exit(milliseconds(0)).has_value());
  session->keys({"q"});
  EXPECT_EQ(session->wait_for_exit(kKeysTmuxDeadline), 0);
}

}  // namespace
}  // namespace vmr::tui
