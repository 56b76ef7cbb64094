// The tiled frame in a real terminal (tmux) against the local node holding the fixture's
// accounts: the panels' borders and titles, the pools by TVL and the status bar.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"
#include "support/tui_state_fixture.hpp"

namespace vmr::tui {
namespace {

using testing::TmuxRunOptions;
using testing::TmuxSession;

// An upper limit for each wait, not a fixed delay.
constexpr std::chrono::milliseconds kFrameTmuxDeadline{20000};

// Entry `i` is row `i` of the terminal: blank lines inside are kept, and a final newline adds no
// entry.
std::vector<std::string> frame_tmux_lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TuiFrameInTmux, TiledFrameShowsTheNodesPoolsByTvl) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  // The node is a shared instance, so it is reset before the accounts are loaded, and both happen
  // before the program starts.
  node.reset();
  std::vector<std::string> accounts;
  for (const auto& a : testing::tui_fixture_accounts())
    accounts.push_back(testing::node_account_json(a.address, default_program_id(), a.data));
  node.admin("accounts", testing::node_accounts_json(accounts));

  std::map<std::string, std::string> env = testing::ServiceStandIn::instance().relay_environment();
  env["VELMOR_DEVNET_RPC_URL"] = node.url();
  // Nothing is expected to listen on this port, so the pools have to arrive through the RPC URL.
  env["VELMOR_DEVNET_WS_URL"] = "ws://127.0.0.1:1/";
  TmuxSession session(
      TmuxRunOptions{.args = {"tui", "-n", "devnet"}, .env = env, .cols = 80, .rows = 24});
  // The pools can arrive after the first frame, so the screen is read only once a pool name shows.
  ASSERT_TRUE(session.wait_for_text("SOL/USDC", kFrameTmuxDeadline))
      << session.stderr_text() << session.screen();
  const std::vector<std::string> lines = frame_tmux_lines(session.screen());
  // Fatal, because the checks below index rows up to 23.
  ASSERT_GE(lines.size(), 24u) << session.screen();

  // Stats, Pools, Wallet and Events, 2 x 2; the Pools panel's interior starts at column 21.
  EXPECT_EQ(lines[0].substr(0, 12), "+- 1:Stats -") << session.screen();
  EXPECT_EQ(lines[0].substr(20, 12), "+- 2:Pools -");
  EXPECT_EQ(lines[12].substr(0, 13), "+- 4:Wallet -");
  EXPECT_EQ(lines[12].substr(20, 13), "+- 5:Events -");
  EXPECT_EQ(lines[1].substr(0, 12), "| Pools:  4 ");
  EXPECT_EQ(lines[1].substr(21, 16), " Pair        TVL");
  EXPECT_EQ(lines[2].substr(21, 20), ">USDT/USDC   170.00 ");
  EXPECT_EQ(lines[3].substr(21, 19), " SOL/USDC    12.00 ");
  // The TVL column starts 13 cells into the interior, 21 + 13 = 34; 170, 12 and 2 show the
  // descending order.
  EXPECT_EQ(lines[4].substr(34, 4), "2.00");
  EXPECT_EQ(lines[23].substr(0, 16), "- devnet | Slot ");
  // Searched for, not read at a fixed column, since the slot's digits and the live-data text
  // before it vary in width.
  EXPECT_NE(lines[23].find(" | 4 pools "), std::string::npos) << lines[23];

  // Ctrl-C has to end the program with status 0.
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kFrameTmuxDeadline), 0) << session.stderr_text();
}

}  // namespace
}  // namespace vmr::tui
