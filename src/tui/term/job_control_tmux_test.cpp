// Job control in a real terminal (tmux), vmr a job of a shell with job control: SIGTSTP gives the
// terminal back as quitting does and stops the job, so the shell reads a line in line mode;
// after `fg` (SIGCONT) vmr takes the terminal again, draws the whole screen and reads keys as they
// are typed. A burst of signals sent back to back ends in the state of its last one; the Ctrl+Z key
// stops vmr as SIGTSTP does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/local_node.hpp"
#include "support/tmux_session.hpp"

namespace vmr::tui {
namespace {

using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr std::chrono::milliseconds kJobTmuxDeadline{20000};

template <class F>
bool job_wait_until(F done) {
  const auto end = std::chrono::steady_clock::now() + kJobTmuxDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether `stty -a` shows line editing, echo and the signal keys, as a shell expects them.
bool line_mode(const std::string& settings) {
  std::istringstream words(settings);
  std::set<std::string> on;
  for (std::string word; words >> word;) on.insert(word);
  return on.contains("icanon") && on.contains("echo") && on.contains("isig");
}

TEST(TuiJobControlInTmux, StopGivesTheTerminalBackAndContinueTakesItAndRedraws) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  TmuxSession session(TmuxRunOptions{.args = {"tui", "-n", "devnet"},
                                     .env = {{"VELMOR_DEVNET_RPC_URL", node.url()},
                                             {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                                             {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                                     .cols = 100,
                                     .rows = 30,
                                     .job_control = true});
  ASSERT_TRUE(session.wait_for_text("2:Pools", kJobTmuxDeadline)) << session.stderr_text();
  ASSERT_TRUE(session.alternate_screen());
  ASSERT_TRUE(session.mouse_reporting());
  ASSERT_FALSE(line_mode(session.terminal_settings()));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    session.signal_job(SIGTSTP);
    ASSERT_TRUE(job_wait_until([&] { return !session.alternate_screen(); })) << session.screen();
    EXPECT_FALSE(session.mouse_reporting());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_TRUE(job_wait_until([&] { return line_mode(session.terminal_settings()); }))
        << session.terminal_settings();

    session.literal("fg");  // read by the shell in line mode, which then continues the job
    session.keys({"Enter"});
    ASSERT_TRUE(job_wait_until([&] { return session.alternate_screen(); }));
    EXPECT_TRUE(session.wait_for_text("2:Pools", kJobTmuxDeadline)) << session.screen();
    EXPECT_TRUE(session.mouse_reporting());
    EXPECT_FALSE(line_mode(session.terminal_settings()));
    // A key acts as it is typed, without a newline: "?" opens the help window, any key closes it.
    session.literal("?");
    EXPECT_TRUE(session.wait_for_text("Velmor TUI - Help", kJobTmuxDeadline)) << session.screen();
    session.literal("?");
    EXPECT_TRUE(job_wait_until(
        [&] { return session.screen().find("Velmor TUI - Help") == std::string::npos; }));
  }

  // A burst of stop and continue signals, sent back to back, ends as its last one says: 200 pairs
  // leave vmr running on its screen, drawn and reading keys, with no `fg` needed; 200 pairs and a
  // stop leave it stopped, the terminal given back, until a continue. Ten bursts of each.
  std::vector<int> pairs;
  for (int pair = 0; pair < 200; ++pair) pairs.insert(pairs.end(), {SIGTSTP, SIGCONT});
  std::vector<int> pairs_and_a_stop = pairs;
  pairs_and_a_stop.push_back(SIGTSTP);
  // A key typed while vmr is still taking the burst's last continue is dropped with the input
  // that came before it (the terminal's settings are put back with the input flushed), and nothing
  // outside tells when that is done: the key is typed again until vmr reads it, under the ceiling.
  // A key read once opens the help window at once, so a later try is made only once it is seen
  // that none did.
  const auto reads_keys = [&] {
    const auto end = std::chrono::steady_clock::now() + kJobTmuxDeadline;
    bool opened = false;
    while (!opened && std::chrono::steady_clock::now() < end) {
      session.literal("?");
      opened = session.wait_for_text("Velmor TUI - Help", std::chrono::milliseconds(3000));
    }
    EXPECT_TRUE(opened) << session.screen();
    session.literal("?");
    EXPECT_TRUE(job_wait_until(
        [&] { return session.screen().find("Velmor TUI - Help") == std::string::npos; }));
  };
  for (int burst = 0; burst < 10; ++burst) {
    SCOPED_TRACE(burst);
    session.signal_vmr_burst(pairs);
    reads_keys();
    EXPECT_FALSE(session.vmr_stopped());
    EXPECT_TRUE(session.alternate_screen());
    EXPECT_TRUE(session.mouse_reporting());
    EXPECT_FALSE(line_mode(session.terminal_settings()));

    session.signal_vmr_burst(pairs_and_a_stop);
    ASSERT_TRUE(job_wait_until([&] { return session.vmr_stopped(); })) << session.screen();
    EXPECT_TRUE(line_mode(session.terminal_settings()));
    // Written before the stop; tmux shows it once it has read it.
    EXPECT_TRUE(job_wait_until([&] { return !session.alternate_screen(); }));
    EXPECT_FALSE(session.mouse_reporting());
    EXPECT_TRUE(session.vmr_stopped());
    session.signal_vmr(SIGCONT);
    ASSERT_TRUE(job_wait_until([&] { return session.alternate_screen(); }));
    reads_keys();
  }

  // The Ctrl+Z key suspends as SIGTSTP does; `fg` draws the screen again.
  session.keys({"C-z"});
  ASSERT_TRUE(job_wait_until([&] { return !session.alternate_screen(); })) << session.screen();
  EXPECT_TRUE(job_wait_until([&] { return line_mode(session.terminal_settings()); }))
      << session.terminal_settings();
  session.literal("fg");
  session.keys({"Enter"});
  ASSERT_TRUE(job_wait_until([&] { return session.alternate_screen(); }));
  EXPECT_TRUE(session.wait_for_text("2:Pools", kJobTmuxDeadline)) << session.screen();
  EXPECT_FALSE(line_mode(session.terminal_settings()));

  // Ctrl+C is a key again, not a signal: the quit puts the terminal back and exits with 0.
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kJobTmuxDeadline), 0) << session.stderr_text();
  EXPECT_FALSE(session.alternate_screen());
}

}  // namespace
}  // namespace vmr::tui
