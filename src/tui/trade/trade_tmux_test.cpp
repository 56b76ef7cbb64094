// Trading typed in a real terminal (tmux) against the local node: the Trade panel maximised, a pair
// chosen, a paste that only types, a paste carrying its own end marker that cannot confirm, a
// swap of 1.5 confirmed with Enter twice, then the route view and a two-hop route executed with
// c; both land on the node, and nothing else does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base58.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "support/account_fixtures.hpp"
#include "support/eventually.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/text_forms.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::PoolFields;
using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr std::chrono::milliseconds kTradeTmuxDeadline{20000};

PoolFields trade_tmux_pool(uint8_t tag, const Pubkey& mint0, const Pubkey& mint1, uint64_t balance,
                           uint64_t fee_bps) {
  PoolFields f;
  f.mint0 = mint0;
  f.mint1 = mint1;
  f.vault0 = fixture_key(tag + 0x10);
  f.vault1 = fixture_key(tag + 0x20);
  f.balance0 = balance;
  f.balance1 = balance;
  f.amp = 1;
  f.fee_bps = fee_bps;
  return f;
}

TEST(TradeInTmux, ASwapAndATwoHopRouteLandOnTheNode) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  const std::string dir = testing::make_temp_dir();
  const testing::KeypairFile user = testing::write_keypair_file(dir, 0x4D);
  node.admin("airdrop",
             R"({"address":")" + to_base58(user.pubkey) + R"(","lamports":10000000000})");

  // X/Y is the largest pool, so it heads the pair list, but its fee makes X -> M -> Y better.
  const Pubkey x = fixture_key(0xE1), y = fixture_key(0xE2), m = fixture_key(0xE3);
  const std::vector<std::pair<Pubkey, PoolFields>> pools = {
      {fixture_key(0xF0), trade_tmux_pool(0xF0, x, y, 1'000'000'000'000, 1'000)},
      {fixture_key(0xF1), trade_tmux_pool(0xF1, x, m, 900'000'000'000, 1)},
      {fixture_key(0xF2), trade_tmux_pool(0xF2, m, y, 900'000'000'000, 1)}};
  std::vector<std::string> accounts;
  for (const auto& [address, fields] : pools) {
    accounts.push_back(testing::node_account_json(address, default_program_id(),
                                                  testing::pool_account(fields).bytes()));
  }
  for (const Pubkey& mint : {x, y, m}) {
    accounts.push_back(testing::node_account_json(mint, kTokenProgramId,
                                                  testing::spl_mint_account(9).bytes(), 1'461'600));
  }
  node.admin("accounts", testing::node_accounts_json(accounts));

  TmuxSession session(TmuxRunOptions{.args = {"tui", "-n", "devnet", "--keypair", user.path},
                                     .env = {{"VELMOR_DEVNET_RPC_URL", node.url()},
                                             {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                                             {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                                     .cols = 120,
                                     .rows = 40});
  ASSERT_TRUE(session.wait_for_text("- devnet", kTradeTmuxDeadline))
      << session.stderr_text() << session.screen();
  // The Trade panel, first in tab order, maximised; the pair at the cursor taken.
  session.keys({"0", "Space"});
  ASSERT_TRUE(session.wait_for_text(" Select a trading pair", kTradeTmuxDeadline))
      << session.screen();
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("+- Order ", kTradeTmuxDeadline)) << session.screen();

  // SELL 1.5 X on the selected pool: Tab to the form, Enter opens the amount, Enter twice sends.
  session.keys({"s", "Tab", "Enter"});
  // A paste of "1" and two line breaks is text for the amount: it neither asks nor confirms.
  session.paste("1\n\n");
  ASSERT_TRUE(session.wait_for_text(" 1_ ", kTradeTmuxDeadline)) << session.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(session.screen().find("Press Enter to confirm"), std::string::npos) << session.screen();
  EXPECT_EQ(session.screen().find("Sending..."), std::string::npos) << session.screen();
  EXPECT_TRUE(testing::landed_instructions(node.log(), true).empty()) << node.log();
  // A paste whose text holds the paste's own end marker: tmux passes it through, so what follows
  // comes as typed keys, here an Enter that asks, 2,000 empty pastes as padding and an Enter
  // that would answer. An answer must be a key typed alone after a pause: the question is asked
  // again and nothing is sent.
  session.keys({"BSpace"});
  session.paste(testing::paste_with_its_end_marker("2", "\r", "\r"));
  ASSERT_TRUE(session.wait_for_text(" Press Enter again to confirm", kTradeTmuxDeadline))
      << session.screen();
  EXPECT_TRUE(testing::landed_instructions(node.log(), true).empty()) << node.log();
  session.keys({"BSpace"});
  session.literal("1.5");
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text(" Press Enter to confirm", kTradeTmuxDeadline))
      << session.screen();
  session.keys_after_a_pause({"Enter"});
  ASSERT_TRUE(session.wait_for_text("TX confirmed!", kTradeTmuxDeadline))
      << session.screen() << session.stderr_text();

  // 2 X by the best route: the amount, back to the pairs, the route view, then c.
  session.keys({"Enter"});
  session.literal("2");
  ASSERT_TRUE(session.wait_for_text(" 2_ ", kTradeTmuxDeadline)) << session.screen();
  // Escape alone, seen to close the entry before the Tab goes: read together with the Tab the
  // terminal would take them for Alt+Tab.
  session.keys({"Escape"});
  ASSERT_TRUE(testing::eventually([&] {
    return session.screen().find(" 2_ ") == std::string::npos;
  })) << session.screen();
  session.keys({"Tab", "r"});
  ASSERT_TRUE(session.wait_for_text(" c:Execute best  r:Close", kTradeTmuxDeadline))
      << session.screen();
  session.keys_after_a_pause({"c"});
  ASSERT_TRUE(session.wait_for_text("2-hop confirmed!", kTradeTmuxDeadline))
      << session.screen() << session.stderr_text();

  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kTradeTmuxDeadline), 0) << session.stderr_text();

  // The swap, then the route's account creations and its two hops.
  const auto sent = testing::landed_instructions(node.log(), true);
  ASSERT_EQ(sent.size(), 3u) << node.log();
  EXPECT_EQ(sent[0].accounts[0].pubkey, to_base58(fixture_key(0xF0)));
  EXPECT_EQ(sent[0].data.substr(0, 32),
            testing::le_hex(kSwap0to1Tag) + testing::le_hex(1'500'000'000));
  EXPECT_EQ(sent[1].accounts[0].pubkey, to_base58(fixture_key(0xF1)));
  EXPECT_EQ(sent[1].data.substr(0, 32),
            testing::le_hex(kSwap0to1Tag) + testing::le_hex(2'000'000'000));
  EXPECT_EQ(sent[2].accounts[0].pubkey, to_base58(fixture_key(0xF2)));
}

}  // namespace
}  // namespace vmr::tui
