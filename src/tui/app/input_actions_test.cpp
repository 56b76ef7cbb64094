// What keys, clicks and each frame's LP-position list do to the screen record.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/account_fixtures.hpp"
#include "tui/app/lp_positions.hpp"
#include "tui/app/mouse.hpp"
#include "tui/keys/keys.hpp"
#include "tui/keys/trade_start.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {
namespace {

// The text length is stored in eight bits and the bytes are copied without a bounds check, so
// callers keep the text short; here it is empty or one character.
KeyPress input_key(uint32_t codepoint, uint8_t mods = 0, std::string_view text = {}) {
  KeyPress k;
  k.codepoint = codepoint;
  k.mods = mods;
  k.text_len = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), k.text);
  return k;
}

TEST(TuiKeys, CtrlCQuitsQTwiceQuitsAnyOtherKeyClearsThePendingQuit) {
  auto state = tui_new_state(Network::Localhost);
  UiState ui;
  ui.app = state.get();
  EXPECT_EQ(handle_key(ui, input_key('c', kModCtrl)), KeyResult::Quit);
  // The same codepoint as the line before, without the modifier: Ctrl alone makes c a quit key.
  EXPECT_EQ(handle_key(ui, input_key('c', 0, "c")), KeyResult::None);
  EXPECT_EQ(handle_key(ui, input_key('q', 0, "q")), KeyResult::None);
  EXPECT_TRUE(ui.overlays.quit_pending);
  // Another key between two presses of q cancels the first one, so the q after it only arms the
  // quit again and a further q is needed to leave.
  EXPECT_EQ(handle_key(ui, input_key('x', 0, "x")), KeyResult::None);
  EXPECT_FALSE(ui.overlays.quit_pending);
  // These two presses carry no text, so the quit key has to be recognised by its codepoint.
  EXPECT_EQ(handle_key(ui, input_key('q')), KeyResult::None);
  EXPECT_EQ(handle_key(ui, input_key('q')), KeyResult::Quit);
  // Shift+Q and Ctrl+Q are other keys.
  UiState other;
  other.app = state.get();
  EXPECT_EQ(handle_key(other, input_key('q', kModCtrl)), KeyResult::None);
  EXPECT_EQ(handle_key(other, input_key('Q', kModShift, "Q")), KeyResult::None);
  EXPECT_FALSE(other.overlays.quit_pending);
}

TEST(TuiWalletClick, LabelsOnTheFirstTwoRowsThenBySubTab) {
  using A = WalletClick::Action;
  // `sub_tab` is the tab on screen when the click lands; `tab` is the one expected to be chosen,
  // compared for SelectTab alone.
  struct Case {
    int x, y;
    uint8_t sub_tab;
    A action;
    uint8_t tab;
  };
  // Labels start at column 1 with two blanks between them: Balances covers 1 to 8, Send 11 to 14,
  // Staking 17 to 23, Activity 26 to 33, Portfolio 36 to 44 and Bundle 47 to 52. The rows probe
  // edges and gaps, so 8 selects and 9 does not.
  const Case cases[] = {
      {0, 0, 0, A::None, 0},
      {1, 0, 0, A::SelectTab, 0},
      {8, 1, 0, A::SelectTab, 0},
      {9, 0, 0, A::None, 0},
      {11, 0, 0, A::SelectTab, 1},
      {14, 0, 0, A::SelectTab, 1},
      {15, 0, 0, A::None, 0},
      {17, 1, 0, A::SelectTab, 2},
      {33, 0, 0, A::SelectTab, 3},
      {36, 0, 0, A::SelectTab, 4},
      {52, 0, 0, A::SelectTab, 5},
      {53, 0, 0, A::None, 0},
      {1, 2, 0, A::OpenCreate, 0},
      {10, 9, 0, A::OpenCreate, 0},
      {11, 2, 0, A::None, 0},
      {12, 2, 0, A::OpenImport, 0},
      {21, 2, 0, A::OpenImport, 0},
      {23, 2, 0, A::OpenSwitcher, 0},
      {33, 2, 0, A::None, 0},
      {40, 2, 1, A::EditAmount, 0},
      {0, 3, 1, A::EditAmount, 0},
      {0, 4, 1, A::EditRecipient, 0},
      {0, 5, 1, A::EditRecipient, 0},
      {0, 6, 1, A::None, 0},
      {2, 7, 3, A::RefreshActivity, 0},
      {3, 7, 3, A::None, 0},
      {0, 2, 4, A::RefreshPortfolio, 0},
      {1, 2, 2, A::None, 0},
      {1, 2, 5, A::None, 0},
  };
  for (const Case& c : cases) {
    // Names the coordinates and sub-tab in a failure, since every row goes through the same two
    // expectations.
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " tab " +
                 std::to_string(c.sub_tab));
    const WalletClick got = wallet_click_at(c.x, c.y, c.sub_tab);
    EXPECT_EQ(got.action, c.action);
    if (c.action == A::SelectTab) {
      EXPECT_EQ(got.tab, c.tab);
    }
  }
}

MouseEvent input_mouse(uint16_t col, uint16_t row, MouseButton button, MouseAction action) {
  return MouseEvent{col, row, button, 0, action};
}

TEST(TuiMouse, FocusByTabOrderAndWalletPrompts) {
  // `app` is not set here, so clearing a Send text further down runs without a state lock.
  UiState ui;
  // Focus is a position among visible panels, so Trade has to be visible for Wallet to be 3 and
  // Events 4.
  ui.panel_visible[static_cast<size_t>(PanelKind::Trade)] = true;
  // Rectangles and kinds are parallel arrays read up to `rect_count`. Events takes columns 0 to 9
  // and Wallet columns 10 to 69, so the two meet without overlapping.
  ui.panel_rects[0] = {0, 0, 10, 5};
  ui.rect_kinds[0] = static_cast<uint8_t>(PanelKind::Events);
  ui.panel_rects[1] = {10, 0, 60, 20};
  ui.rect_kinds[1] = static_cast<uint8_t>(PanelKind::Wallet);
  ui.rect_count = 2;

  handle_mouse(ui, input_mouse(3, 3, MouseButton::Left, MouseAction::Press));
  EXPECT_EQ(ui.focus, 4);  // Trade, Stats, Pools, Wallet, Events
  // Column 12 less the panel's left edge at 10 gives x = 2 on row 2, inside the create label of
  // the Balances tab.
  handle_mouse(ui, input_mouse(12, 2, MouseButton::Left, MouseAction::Press));  // Create
  EXPECT_EQ(ui.focus, 3);
  // The locked store is unlocked first; the create prompt follows a good password.
  EXPECT_TRUE(ui.unlock_prompt_open);
  EXPECT_EQ(ui.panels.wallet.create_step, 0);
  EXPECT_EQ(ui.panels.wallet.after_unlock, AfterUnlock::Create);
  ui.unlock_prompt_open = false;
  ui.wallet_unlocked = true;
  // The same click with the store unlocked skips the password prompt and goes straight to the
  // first create step.
  handle_mouse(ui, input_mouse(12, 2, MouseButton::Left, MouseAction::Press));
  EXPECT_EQ(ui.panels.wallet.create_step, 1);
  EXPECT_EQ(ui.panels.wallet.field, 1);
  ui.panels.wallet.sub_tab = 1;
  ui.panels.wallet.send_recipient.assign("abc");
  // Relative to the panel this is column 0, row 4, which on the Send tab is the recipient; taking
  // up the field also empties the text that was in it.
  handle_mouse(ui, input_mouse(10, 4, MouseButton::Left, MouseAction::Press));
  EXPECT_EQ(ui.panels.wallet.field, 3);
  EXPECT_TRUE(ui.panels.wallet.send_recipient.empty());
  // Outside every panel, or not a left press: nothing.
  const uint8_t focus_before = ui.focus;
  const uint8_t field_before = ui.panels.wallet.field;
  // Column 75 lies past the Wallet's last column, 69. The next three events do hit Events, which
  // would move the focus from 3 to 4 if the button or action were ignored.
  handle_mouse(ui, input_mouse(75, 3, MouseButton::Left, MouseAction::Press));
  handle_mouse(ui, input_mouse(3, 3, MouseButton::Right, MouseAction::Press));
  handle_mouse(ui, input_mouse(3, 3, MouseButton::Left, MouseAction::Drag));
  handle_mouse(ui, input_mouse(3, 3, MouseButton::None, MouseAction::Motion));
  EXPECT_EQ(ui.focus, focus_before);
  EXPECT_EQ(ui.panels.wallet.field, field_before);
}

TEST(TuiLpPositions, OneEntryPerHeldLpTokenOfAPoolWithSupply) {
  auto state = tui_new_state(Network::Localhost);
  UiState ui;
  const Pubkey lp_mint = testing::fixture_key(0x61);
  {
    // The pool map, the balances and the rebuild all work on shared state, so one lock spans the
    // whole block.
    StateLock held(*state);
    testing::PoolFields with_supply;
    with_supply.lp_mint = lp_mint;
    ASSERT_TRUE(pool_map_upsert(held, state->pool_map, testing::fixture_key(0x51),
                                testing::pool_account(with_supply).bytes()));
    testing::PoolFields no_supply;
    no_supply.lp_mint = testing::fixture_key(0x62);
    // The wallet holds 9 of this pool's LP token, so the zero supply is the only thing that keeps
    // it off the list.
    no_supply.lp_supply = 0;
    ASSERT_TRUE(pool_map_upsert(held, state->pool_map, testing::fixture_key(0x52),
                                testing::pool_account(no_supply).bytes()));
    // Of the three balances only the first qualifies: the second belongs to the pool without
    // supply, and the third has the right mint but an amount of zero.
    state->token_balances[0] = {.amount = 500, .mint = lp_mint};
    state->token_balances[1] = {.amount = 9, .mint = testing::fixture_key(0x62)};
    state->token_balances[2] = {.amount = 0, .mint = lp_mint};
    state->token_balance_count = 3;

    rebuild_lp_positions(held, *state, ui);
    EXPECT_TRUE(ui.panels.wallet.balances_loading);  // no contact with the chain yet
    ASSERT_EQ(ui.panels.wallet.lp_count, 1);
    const LpPosition& p = ui.panels.wallet.lp_positions[0];
    EXPECT_EQ(p.amount, 500u);
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.pool.view(), to_base58(testing::fixture_key(0x51)));
    EXPECT_EQ(p.actions, 2);

    // The second rebuild finds no balances and must end with an empty list, which shows that
    // entries are replaced and not added to the earlier ones.
    state->last_contact = 1;
    state->token_balance_count = 0;
    rebuild_lp_positions(held, *state, ui);
    EXPECT_EQ(ui.panels.wallet.lp_count, 0);
    EXPECT_FALSE(ui.panels.wallet.balances_loading);
    EXPECT_FALSE(ui.panels.wallet.staking_loading);
  }
}

TEST(TuiTradeWorker, OneAtATimeAndTheNextJoinsTheLast) {
  auto state = tui_new_state(Network::Localhost);
  UiState ui;
  ui.app = state.get();
  ui.trade.confirm_pending = true;
  // Incremented on the worker thread and captured by reference, so the counter must outlive both
  // workers; the join at the end sees to that.
  std::atomic<int> runs{0};
  auto body = [&runs](UiState& u) {
    ++runs;
    StateLock held(*u.app);
    u.trade.busy = false;
  };
  tui_start_worker(ui, WorkerKind::Trade, body);
  // Starting the worker uses up the pending confirmation, before the body has to have run.
  EXPECT_FALSE(ui.trade.confirm_pending);
  while (ui.trade_worker.running.load()) std::this_thread::yield();
  tui_start_worker(ui, WorkerKind::Route, body);  // the first is joined, the second runs
  // Joining before the count is read makes sure the second body has finished; otherwise the
  // expectation could see 1.
  ui.trade_worker.thread.join();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_TRUE(ui.trade.status.empty());
}

}  // namespace
}  // namespace vmr::tui
