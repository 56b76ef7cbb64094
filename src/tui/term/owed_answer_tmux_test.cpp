// Quitting in a real terminal (tmux) leaves nothing of the application's terminal traffic for the
// shell: the answer the terminal owes to the status request written on the way out is read before
// the terminal goes back to line mode, so the shell's next line holds only what is typed on it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/local_node.hpp"
#include "support/tmux_session.hpp"

namespace vmr::tui {
namespace {

constexpr std::chrono::milliseconds kOwedAnswerDeadline{20000};

TEST(OwedAnswerInTmux, QuitLeavesTheShellsLineEmpty) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  // Each run a fresh race between the terminal's answer and the end of the process.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    testing::TmuxSession session(
        testing::TmuxRunOptions{.args = {"tui", "-n", "devnet"},
                                .env = testing::tui_devnet_environment(node.url()),
                                .cols = 100,
                                .rows = 30,
                                .read_line_after = true});
    ASSERT_TRUE(session.wait_for_text("2:Pools", kOwedAnswerDeadline)) << session.stderr_text();
    session.keys({"q", "q"});
    ASSERT_EQ(session.wait_for_exit(kOwedAnswerDeadline), 0) << session.stderr_text();
    // The shell's line: typed after the end, it holds what the terminal left before it too.
    session.literal("typed");
    session.keys({"Enter"});
    const auto line = session.shell_line(kOwedAnswerDeadline);
    ASSERT_TRUE(line.has_value()) << session.screen();
    EXPECT_EQ(*line, "typed") << session.screen();
    EXPECT_EQ(session.screen().find("^["), std::string::npos) << session.screen();
  }
}

}  // namespace
}  // namespace vmr::tui
