// The tmux harness itself, over a vmr command that needs no terminal of its own: the tool server
// reads its requests line by line from the terminal and answers on it.
#include <gtest/gtest.h>

#include <chrono>

#include "support/tmux_session.hpp"

namespace vmr::tui {
namespace {

using std::chrono::milliseconds;
using testing::TmuxRunOptions;
using testing::TmuxSession;

TEST(TmuxHarness, KeysTextRawBytesScreenAndExit) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  TmuxSession session(TmuxRunOptions{.args = {"mcp"}, .cols = 100, .rows = 20});

  session.literal(R"({"jsonrpc":"2.0","id":41,"method":"ping"})");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text(R"("id":41,"result")", milliseconds(10000)))
      << session.screen();
  session.raw("{\"jsonrpc\":\"2.0\",\"id\":42,\"method\":\"ping\"}\r");
  ASSERT_TRUE(session.wait_for_text(R"("id":42,"result")", milliseconds(10000)))
      << session.screen();
  EXPECT_FALSE(session.wait_for_exit(milliseconds(0)).has_value());

  session.keys({"C-d"});  // the end of its input
  EXPECT_EQ(session.wait_for_exit(milliseconds(10000)), 0) << session.stderr_text();
  EXPECT_FALSE(session.alternate_screen());
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_FALSE(session.home().empty());
}

// The status comes with the time vmr ended, as the pane's shell read it.
TEST(TmuxHarness, StandardErrorGoesToItsFileAndTheStatusIsKept) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  const auto started = std::chrono::system_clock::now();
  TmuxSession session(TmuxRunOptions{.args = {"--program-id", "0OIl", "pool", "list"}});
  EXPECT_FALSE(session.exit_time().has_value());
  EXPECT_EQ(session.wait_for_exit(milliseconds(20000)), 1);
  ASSERT_TRUE(session.exit_time().has_value());
  EXPECT_GE(*session.exit_time(), started);
  EXPECT_LE(*session.exit_time(), std::chrono::system_clock::now());
  EXPECT_EQ(session.stderr_text(), "Error: invalid program id '<not an address: 4 characters>'\nerror: InvalidArgument\n");
  EXPECT_EQ(session.screen().find("error"), std::string::npos) << session.screen();
}

}  // namespace
}  // namespace vmr::tui
