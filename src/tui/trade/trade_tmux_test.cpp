// Trading typed in a real terminal (tmux) against the local node: the Trade panel maximised, a pair
// chosen, a paste that only types, a paste carrying its own end marker that cannot confirm, a
// swap of 1.5 confirmed with Enter twice, then the route view and a two-hop route executed with
// c; both land on the node, and nothing else does. Enter held down confirms nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

// X/Y is the largest pool, so it heads the pair list, but its fee makes X -> M -> Y better.
const Pubkey kTradeX = fixture_key(0xE1), kTradeY = fixture_key(0xE2), kTradeM = fixture_key(0xE3);

// The three pools and their mints on the node, SOL for a user whose key file is written to a
// temporary folder; `vmr tui` on devnet with that key pair in a tmux pane, the Trade panel
// maximised and the first pair (X/Y) taken, the order form on screen.
class TradeSession {
 public:
  explicit TradeSession(uint8_t user_tag)
      : user_(testing::write_keypair_file(testing::make_temp_dir(), user_tag)) {
    node_.reset();
    node_.admin("airdrop",
                R"({"address":")" + to_base58(user_.pubkey) + R"(","lamports":10000000000})");
    const std::vector<std::pair<Pubkey, PoolFields>> pools = {
        {fixture_key(0xF0), trade_tmux_pool(0xF0, kTradeX, kTradeY, 1'000'000'000'000, 1'000)},
        {fixture_key(0xF1), trade_tmux_pool(0xF1, kTradeX, kTradeM, 900'000'000'000, 1)},
        {fixture_key(0xF2), trade_tmux_pool(0xF2, kTradeM, kTradeY, 900'000'000'000, 1)}};
    std::vector<std::string> accounts;
    for (const auto& [address, fields] : pools) {
      accounts.push_back(testing::node_account_json(address, default_program_id(),
                                                    testing::pool_account(fields).bytes()));
    }
    for (const Pubkey& mint : {kTradeX, kTradeY, kTradeM}) {
      accounts.push_back(testing::node_account_json(
          mint, kTokenProgramId, testing::spl_mint_account(9).bytes(), 1'461'600));
    }
    node_.admin("accounts", testing::node_accounts_json(accounts));
    session_.emplace(TmuxRunOptions{.args = {"tui", "-n", "devnet", "--keypair", user_.path},
                                    .env = {{"VELMOR_DEVNET_RPC_URL", node_.url()},
                                            {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                                            {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                                    .cols = 120,
                                    .rows = 40});
  }
  // Waits for the screen, then opens the Trade panel and takes the pair at the cursor.
  ::testing::AssertionResult open_order_form() {
    TmuxSession& s = *session_;
    if (!s.wait_for_text("- devnet", kTradeTmuxDeadline)) {
      return ::testing::AssertionFailure() << s.stderr_text() << s.screen();
    }
    // The Trade panel, first in tab order, maximised; the pair at the cursor taken.
    s.keys({"0", "Space"});
    if (!s.wait_for_text(" Select a trading pair", kTradeTmuxDeadline)) {
      return ::testing::AssertionFailure() << s.screen();
    }
    s.keys({"Enter"});
    if (!s.wait_for_text("+- Order ", kTradeTmuxDeadline)) {
      return ::testing::AssertionFailure() << s.screen();
    }
    return ::testing::AssertionSuccess();
  }
  // Types `amount` into the open, empty amount entry; Enter asks, Enter typed after a pause
  // answers, and the trade is confirmed on screen.
  ::testing::AssertionResult trade_amount(std::string_view amount) {
    TmuxSession& s = *session_;
    s.literal(amount);
    s.keys({"Enter"});
    if (!s.wait_for_text(" Press Enter to confirm", kTradeTmuxDeadline)) {
      return ::testing::AssertionFailure() << s.screen();
    }
    s.keys_after_a_pause({"Enter"});
    if (!s.wait_for_text("TX confirmed!", kTradeTmuxDeadline)) {
      return ::testing::AssertionFailure() << s.screen() << s.stderr_text();
    }
    return ::testing::AssertionSuccess();
  }
  TmuxSession& session() { return *session_; }
  testing::LocalNode& node() { return node_; }

 private:
  testing::LocalNode& node_ = testing::LocalNode::instance();
  testing::KeypairFile user_;
  std::optional<TmuxSession> session_;
};

TEST(TradeInTmux, ASwapAndATwoHopRouteLandOnTheNode) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  TradeSession trade(0x4D);
  testing::LocalNode& node = trade.node();
  TmuxSession& session = trade.session();
  ASSERT_TRUE(trade.open_order_form());

  // SELL 1.5 X on the selected pool: Tab to the form, Enter opens the amount, Enter twice sends.
  session.keys({"s", "Tab", "Enter"});
  // A paste of "1" and two line breaks is text for the amount: it neither asks nor confirms. The
  // Enter typed after it shows what the paste left: had a line break asked, this Enter would
  // answer (or be asked again) instead of asking. Whether the paste sent anything is seen at the
  // end, once later trades have landed: nothing but them did.
  session.paste("1\n\n");
  ASSERT_TRUE(session.wait_for_text(" 1_ ", kTradeTmuxDeadline)) << session.screen();
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text(" Press Enter to confirm", kTradeTmuxDeadline))
      << session.screen();
  EXPECT_EQ(session.screen().find("Sending..."), std::string::npos) << session.screen();
  // A paste whose text holds the paste's own end marker: tmux passes it through, so what follows
  // comes as typed keys, here an Enter that asks, 2,000 empty pastes as padding and an Enter
  // that would answer. An answer must be a key typed alone after a pause: the question is asked
  // again and nothing is sent (seen at the end too).
  session.keys({"BSpace"});
  session.paste(testing::paste_with_its_end_marker("2", "\r", "\r"));
  ASSERT_TRUE(session.wait_for_text(" Press Enter again to confirm", kTradeTmuxDeadline))
      << session.screen();
  session.keys({"BSpace"});
  ASSERT_TRUE(trade.trade_amount("1.5"));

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

  // The swap, then the route's account creations and its two hops: none of the pastes' amounts.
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

// Enter held down at the Trade form, as a keyboard repeats it (the first repeat after 250 or 660
// ms, then every 33 ms), both asks and would answer: it lands nothing, even once let go. A single
// Enter typed after a pause, on another amount, then lands once; it is the only trade on the
// node, so the held key started none (a trade it started would have landed first, or kept the
// form busy so that this one could not start).
TEST(TradeInTmux, EnterHeldDownLandsNothingAndOneEnterAfterAPauseLandsOnce) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  TradeSession trade(0x4F);
  testing::LocalNode& node = trade.node();
  TmuxSession& session = trade.session();
  ASSERT_TRUE(trade.open_order_form());
  session.keys({"s", "Tab", "Enter"});
  session.literal("5.25");
  ASSERT_TRUE(session.wait_for_text(" 5.25_ ", kTradeTmuxDeadline)) << session.screen();
  for (const auto first_repeat : {std::chrono::milliseconds(250), std::chrono::milliseconds(660)}) {
    SCOPED_TRACE(first_repeat.count());
    session.held_key("Enter", first_repeat, 8);
    ASSERT_TRUE(session.wait_for_text(" Press Enter again to confirm", kTradeTmuxDeadline))
        << session.screen();
    // The key let go and nothing typed for a while, as a person does: a key of the hold still
    // waiting to answer would answer now. Then the question dropped by an edit, for the next
    // hold to put it anew.
    session.keys_after_a_pause({"BSpace"});
    session.literal("5");
    ASSERT_TRUE(session.wait_for_text(" 5.25_ ", kTradeTmuxDeadline)) << session.screen();
  }
  session.keys({"BSpace", "BSpace", "BSpace", "BSpace"});
  ASSERT_TRUE(trade.trade_amount("1.5"));
  ASSERT_TRUE(testing::eventually([&] {
    return !testing::landed_instructions(node.log(), true).empty();
  })) << node.log();
  session.keys({"C-c"});
  EXPECT_EQ(session.wait_for_exit(kTradeTmuxDeadline), 0) << session.stderr_text();

  const auto sent = testing::landed_instructions(node.log(), true);
  ASSERT_EQ(sent.size(), 1u) << node.log();
  EXPECT_EQ(sent[0].accounts[0].pubkey, to_base58(fixture_key(0xF0)));
  EXPECT_EQ(sent[0].data.substr(0, 32),
            testing::le_hex(kSwap0to1Tag) + testing::le_hex(1'500'000'000));
}

}  // namespace
}  // namespace vmr::tui
