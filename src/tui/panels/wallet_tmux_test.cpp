// A SOL transfer typed into the Wallet panel in a real terminal (tmux) against the local node: the
// panel focused and maximised, the Send sub-tab, a paste that only types, a paste carrying its own
// end marker that cannot confirm, then amount, recipient, the confirmation box and y.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/base58.hpp"
#include "core/rpc_reads.hpp"
#include "core/wallet_store.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"
#include "support/scoped_env.hpp"
#include "support/text_forms.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"
#include "tui/keys/wallet_prompts.hpp"
#include "tui/ui/overlays.hpp"

namespace vmr::tui {
namespace {

constexpr std::chrono::milliseconds kWalletTmuxDeadline{20000};

// `vmr tui -n devnet` on 120 x 40 with `home` as its HOME, reading its chain from the node and
// reaching nothing else.
testing::TmuxRunOptions tui_at_home(testing::LocalNode& node, const std::string& home) {
  return {.args = {"tui", "-n", "devnet"},
          .env = {{"HOME", home},
                  {"VELMOR_DEVNET_RPC_URL", node.url()},
                  {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                  {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
          .cols = 120,
          .rows = 40};
}

TEST(WalletInTmux, ASolTransferFromTheSendTabLandsOnTheNode) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  const std::string dir = testing::make_temp_dir();
  const testing::KeypairFile user = testing::write_keypair_file(dir, 0x4E);
  node.admin("airdrop",
             R"({"address":")" + to_base58(user.pubkey) + R"(","lamports":10000000000})");
  const Pubkey to = testing::fixture_key(0xD7);

  testing::TmuxSession session(
      testing::TmuxRunOptions{.args = {"tui", "-n", "devnet", "--keypair", user.path},
                              .env = {{"VELMOR_DEVNET_RPC_URL", node.url()},
                                      {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                                      {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                              .cols = 120,
                              .rows = 40});
  ASSERT_TRUE(session.wait_for_text("- devnet", kWalletTmuxDeadline))
      << session.stderr_text() << session.screen();
  // Stats, Pools, then the Wallet panel; maximised; its Send sub-tab.
  session.keys({"Tab", "Tab", "Space", "l"});
  ASSERT_TRUE(session.wait_for_text(" [Enter] to start  [Esc] cancel", kWalletTmuxDeadline))
      << session.screen();
  // A paste of an amount, a line break, an address, a line break and y is text for the amount
  // field: it moves to no other field, asks nothing and sends nothing. A Backspace typed after it
  // shows what the paste left: it edits the amount field, which it would not were another field
  // or the question open. Whether anything was sent is seen at the end, once the later transfer
  // has landed: nothing but it did.
  session.keys({"Enter"});
  const std::string pasted = "0.001\n" + to_base58(to) + "\ny";
  const std::string field = ("0.001" + to_base58(to)).substr(0, kTradeAmountText);
  session.paste(pasted);
  ASSERT_TRUE(session.wait_for_text(" Amount: " + field + "_", kWalletTmuxDeadline))
      << session.screen();
  session.keys({"BSpace"});
  ASSERT_TRUE(session.wait_for_text(" Amount: " + field.substr(0, field.size() - 1) + "_",
                                    kWalletTmuxDeadline))
      << session.screen();
  EXPECT_EQ(session.screen().find("y: SEND"), std::string::npos) << session.screen();
  EXPECT_NE(session.screen().find("(enter address)"), std::string::npos) << session.screen();
  session.keys({"Escape"});  // the form emptied
  ASSERT_TRUE(session.wait_for_text(" [Enter] to start  [Esc] cancel", kWalletTmuxDeadline))
      << session.screen();

  // A paste whose text holds the paste's own end marker: tmux passes it through, so what follows
  // comes as typed keys: an Enter, the address, an Enter that asks, 2,000 empty pastes as padding
  // and a y that would answer. An answer must be a y typed alone after a pause: the question is
  // asked again and nothing is sent.
  session.keys({"Enter"});
  session.paste(testing::paste_with_its_end_marker("0.001", "\r" + to_base58(to) + "\r", "y"));
  ASSERT_TRUE(session.wait_for_text("Press y again to send", kWalletTmuxDeadline))
      << session.screen();
  // n drops the question; the form keeps the recipient: the amount typed anew, the question
  // asked, and a y typed after a pause sends.
  session.keys({"n"});
  ASSERT_TRUE(session.wait_for_text(" [Enter] to start  [Esc] cancel", kWalletTmuxDeadline))
      << session.screen();
  session.keys({"Enter", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  session.literal("8.2");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("y: SEND   n: cancel", kWalletTmuxDeadline))
      << session.screen();
  session.keys_after_a_pause({"y"});
  ASSERT_TRUE(session.wait_for_text("TX confirmed!", kWalletTmuxDeadline))
      << session.screen() << session.stderr_text();
  EXPECT_NE(session.screen().find("TX: Confirmed"), std::string::npos) << session.screen();

  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kWalletTmuxDeadline), 0) << session.stderr_text();

  // The one transfer typed after a pause, and none of the pastes' 0.001 SOL.
  const auto sent = testing::landed_instructions(node.log(), false);
  ASSERT_EQ(sent.size(), 1u) << node.log();
  EXPECT_EQ(sent[0].program, to_base58(kSystemProgramId));
  EXPECT_EQ(sent[0].data, "02000000" + testing::le_hex(8'200'000'000));
  const RpcClient client{node.url(), false};
  EXPECT_EQ(rpc_get_balance_default(client, to).value_or(0), 8'200'000'000u);
}

// A held Enter in the create flow: its press creates the wallet, and none of its repeats takes away
// the only view of the recovery phrase, which stays up asking for Enter again; an Enter typed
// alone after a pause then goes on.
TEST(WalletInTmux, AHeldEnterLeavesTheRecoveryPhraseUp) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  const std::string home = testing::make_temp_dir();
  testing::TmuxSession session(tui_at_home(node, home));
  ASSERT_TRUE(session.wait_for_text("4:Wallet", kWalletTmuxDeadline)) << session.stderr_text();
  session.keys({"Tab", "Tab", "Space", "c"});  // the Wallet panel, maximised; create
  ASSERT_TRUE(session.wait_for_text(" New Wallet Store", kWalletTmuxDeadline)) << session.screen();
  session.literal("pw");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text(" Repeat:", kWalletTmuxDeadline)) << session.screen();
  session.literal("pw");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text(" Create Wallet", kWalletTmuxDeadline)) << session.screen();
  session.literal("hot");
  ASSERT_TRUE(session.wait_for_text(" Label: hot_", kWalletTmuxDeadline)) << session.screen();
  session.held_key("Enter", std::chrono::milliseconds(400), 30);
  ASSERT_TRUE(session.wait_for_text(" Press [Enter] again once written down", kWalletTmuxDeadline))
      << session.screen();
  EXPECT_NE(session.screen().find(kBackupWarning), std::string::npos) << session.screen();
  EXPECT_EQ(session.screen().find(" [any key] close"), std::string::npos) << session.screen();
  session.keys_after_a_pause({"Enter"});
  ASSERT_TRUE(session.wait_for_text(" [any key] close", kWalletTmuxDeadline)) << session.screen();
  EXPECT_EQ(session.screen().find(kBackupWarning), std::string::npos) << session.screen();
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kWalletTmuxDeadline), 0) << session.stderr_text();
}

// Without -k and without a key file the Wallet panel says why it shows no wallet; once the store
// is unlocked and a wallet picked, it shows that wallet, the one a send would use, and its SOL.
TEST(WalletInTmux, WithoutASignerThePanelShowsTheStoresPickedWallet) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  const std::string home = testing::make_temp_dir();
  Pubkey picked;
  {
    testing::ScopedEnv at_home("HOME", home);
    testing::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    auto change = load_wallet_store_for_change("pw");
    ASSERT_TRUE(change);
    ASSERT_TRUE(create_wallet(change->store, "first", "pw"));
    auto second = create_wallet(change->store, "second", "pw");
    ASSERT_TRUE(second);
    picked = second->pubkey;
    ASSERT_TRUE(save_wallet_store_and_release(*change, "pw"));
  }
  node.admin("airdrop", R"({"address":")" + to_base58(picked) + R"(","lamports":5000000000})");

  testing::TmuxSession session(tui_at_home(node, home));
  ASSERT_TRUE(session.wait_for_text("4:Wallet", kWalletTmuxDeadline)) << session.stderr_text();
  session.keys({"Tab", "Tab", "Space"});  // Stats, Pools, then the Wallet panel, maximised
  ASSERT_TRUE(session.wait_for_text(kNoSignerText, kWalletTmuxDeadline)) << session.screen();
  EXPECT_EQ(session.screen().find("0.00"), std::string::npos) << session.screen();
  EXPECT_EQ(session.screen().find("No tokens found"), std::string::npos) << session.screen();

  session.keys({"w"});  // the switcher, after the unlock
  ASSERT_TRUE(session.wait_for_text("Unlock Wallet Store", kWalletTmuxDeadline))
      << session.screen();
  session.literal("pw");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("Switch Wallet", kWalletTmuxDeadline)) << session.screen();
  session.keys({"j", "Enter"});  // the second wallet
  const std::string address = to_base58(picked);
  EXPECT_TRUE(session.wait_for_text(address, kWalletTmuxDeadline)) << session.screen();
  EXPECT_TRUE(session.wait_for_text("5.00", kWalletTmuxDeadline)) << session.screen();
  EXPECT_EQ(session.screen().find(kNoSignerText), std::string::npos) << session.screen();
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kWalletTmuxDeadline), 0) << session.stderr_text();
}

}  // namespace
}  // namespace vmr::tui
