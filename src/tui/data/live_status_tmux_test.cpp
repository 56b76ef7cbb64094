// `vmr tui` in a real terminal (tmux) with the local node's PubSub: the status bar follows the
// connection, and a pool written on the node reaches the Pools panel over PubSub alone.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "core/settings.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"
#include "support/tui_state_fixture.hpp"

namespace vmr::tui {
namespace {

constexpr std::chrono::milliseconds kLiveTmuxDeadline{20000};

TEST(LiveStatusInTmux, StatusBarFollowsThePubsubConnection) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  // Real waits: the back-off's second is what keeps "~ WS#1" on the screen long enough to see.
  // The relay answers, so that its thread is not in a back-off wait when the application quits.
  std::map<std::string, std::string> env = testing::ServiceStandIn::instance().relay_environment();
  env["VELMOR_DEVNET_RPC_URL"] = node.url();
  env["VELMOR_DEVNET_WS_URL"] = node.pubsub_url();
  env["VELMOR_WAIT_SCALE"] = "1";
  testing::TmuxSession session(
      testing::TmuxRunOptions{.args = {"tui", "-n", "devnet"}, .env = env, .cols = 80, .rows = 24});
  ASSERT_TRUE(session.wait_for_text("* WS", kLiveTmuxDeadline))
      << session.stderr_text() << session.screen();

  // From now on the pools can come only over PubSub: every listing the polls ask for fails.
  node.admin(
      "faults",
      R"({"method":"getProgramAccounts","count":1000,"rpcError":{"code":-32000,"message":"x"}})");
  const Pubkey pool = testing::TuiFixtureKeys::pool_sol_usdc();
  for (const auto& a : testing::tui_fixture_accounts()) {
    if (a.address != pool) continue;
    node.admin("accounts", testing::node_accounts_json({testing::node_account_json(
                               a.address, default_program_id(), a.data)}));
  }
  EXPECT_TRUE(session.wait_for_text("SOL/USDC", kLiveTmuxDeadline)) << session.screen();

  node.admin("pubsub-drop");
  EXPECT_TRUE(session.wait_for_text("~ WS#1", kLiveTmuxDeadline)) << session.screen();
  EXPECT_TRUE(session.wait_for_text("* WS", kLiveTmuxDeadline)) << session.screen();

  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kLiveTmuxDeadline), 0) << session.stderr_text();
}

}  // namespace
}  // namespace vmr::tui
