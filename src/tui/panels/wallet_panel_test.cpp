// The Wallet panel as screens: the compact form, the copy feedback's two seconds, the allocation
// shares, the confirmation box, a failed transfer's row, the Max line and the bundles.
#include "tui/panels/wallet_panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "support/tui_screen.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/keys/wallet_actions.hpp"
#include "tui/keys/wallet_prompts.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;

// Draws the panel from a prefilled state onto an in-memory screen. draw() must come before row(),
// which reads the cells of the latest draw. draw() takes a StateLock itself, so tests that edit
// the state under their own lock end that scope first.
class WalletPanelScreen : public ::testing::Test {
 protected:
  // Fixes the theme for each test, so the palette colours that are compared are the ones the panel
  // used.
  void SetUp() override { install_theme(0); }

  std::string draw(int cols, int rows) {
    // The tests redraw at an unchanged size and expect old text to be gone, so they depend on this
    // leaving no cells from the previous draw.
    screen_.resize(rows, cols);
    StateLock held(*filled_.state);
    // The store is passed only when unlocked, which lets one flag switch the Bundle tab between
    // its null case and its list.
    draw_wallet_panel(held, screen_.window(), *filled_.state, filled_.ui.panels,
                      filled_.ui.wallet_unlocked ? &filled_.ui.wallet_store : nullptr);
    return screen_text(screen_);
  }
  std::string row(int r) const { return tui_screen_row(screen_, r); }
  WalletPanel& wallet() { return filled_.ui.panels.wallet; }
  AppState& state() { return *filled_.state; }

  testing::TuiFilledUi filled_;
  Screen screen_;
};

// One column under the limit of 30, with plenty of rows, so the width alone has to select the
// compact form.
TEST_F(WalletPanelScreen, NarrowerThanThirtyColumnsIsCompactWhateverItsHeight) {
  wallet().sub_tab = 1;
  const std::string text = draw(29, 40);
  const std::string address(state().wallet_address.view());
  // 28 of the 29 columns carry the address and the last stays blank.
  EXPECT_EQ(row(0), address.substr(0, 28) + " ");
  EXPECT_EQ(row(1).rfind("2.5", 0), 0u) << row(1);
  EXPECT_NE(row(1).find(" SOL"), std::string::npos);
  EXPECT_EQ(row(2).rfind("Send", 0), 0u);
  EXPECT_EQ(row(3).rfind("2 tokens", 0), 0u) << row(3);
  EXPECT_EQ(text.find("Balances"), std::string::npos);  // no tab row
  // The compact form ends at row 3; anything lower would mean the full panel was drawn as well.
  for (int r = 4; r < 40; ++r) EXPECT_EQ(row(r), std::string(29, ' ')) << r;
  // Too small for anything.
  draw(9, 10);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(row(r), std::string(9, ' ')) << r;
}

// The panel reads the time again while drawing, so the ages are chosen with slack: 0 and 1 may
// grow by a second and still be within the limit of 2, and 3 can only get older.
TEST_F(WalletPanelScreen, CopyFeedbackLastsTwoSeconds) {
  CopyFlash& flash = filled_.ui.panels.copy_flash;
  flash.copied = true;
  flash.time = now_unix_seconds();
  draw(60, 12);
  // The text starts at 60 - 8 = 52.
  EXPECT_EQ(row(0).substr(52, 7), "Copied!") << row(0);
  flash.time = now_unix_seconds() - 3;
  draw(60, 12);
  EXPECT_EQ(row(0).find("Copied!"), std::string::npos);
  flash.copied = false;
  flash.not_supported = true;
  flash.time = now_unix_seconds() - 1;
  draw(60, 12);
  // The longer message starts at 60 - 19 = 41, over the tab names already in that row.
  EXPECT_EQ(row(0).substr(41, 18), "Copy not supported");
}

TEST_F(WalletPanelScreen, AllocationCountsHoldingsNotValues) {
  // With this flag set the panel would stop at its loading line and draw no shares.
  wallet().balances_loading = false;
  {
    StateLock held(state());
    ASSERT_EQ(state().token_balance_count, 2);
    state().token_balances[2] = state().token_balances[0];
    state().token_balances[2].amount = 1;  // a tiny third holding weighs as much as the others
    state().token_balance_count = 3;
  }
  const std::string text = draw(60, 20);
  EXPECT_NE(text.find(" Allocation:"), std::string::npos) << text;
  // Three tokens and SOL make four holdings, 25 percent each, although the third token's amount is
  // only 1.
  EXPECT_NE(text.find(" SOL:25% Tok:75%"), std::string::npos) << text;
  EXPECT_NE(text.find(" Token Balances"), std::string::npos);
  // No SOL: the SOL share is 0.
  state().sol_balance = 0;
  // The tokens remain, so this is not the empty-wallet screen. With no SOL the share is set to 0
  // instead of one part in four.
  EXPECT_NE(draw(60, 20).find(" SOL:0% Tok:100%"), std::string::npos);
}

// Rows here are the panel's: the form's own row 0 is row 2, so its Max line is 5 and the prompt
// under the box is 15.
TEST_F(WalletPanelScreen, SendFormConfirmationAndMax) {
  wallet().sub_tab = 1;
  state().sol_balance = 800'000;  // below the reserve
  wallet().send_amount.assign("8.2");
  const std::string recipient(44, 'R');
  wallet().send_recipient.assign(recipient);
  wallet().send_confirm_pending = true;
  draw(60, 20);
  EXPECT_EQ(row(2), " Token: SOL" + std::string(49, ' '));
  // 800'000 is less than the 895'880 held back, so the maximum has to stop at zero and not wrap to
  // a huge amount.
  EXPECT_EQ(row(5).substr(0, 18), " Max: 0.00 SOL  (m") << row(5);
  // The 44-character recipient is cut to 12 in the box.
  EXPECT_EQ(row(11), " | To:   RRRRRRRRRRRR..." + std::string(36, ' '));
  EXPECT_EQ(row(12).substr(0, 23), " | Amt:   8.2 SOL      ");
  EXPECT_EQ(row(15).substr(0, 22), "   y: SEND   n: cancel");
}

// Without a wallet the panel says why and how to get one; a balance that could not be read says
// so. Neither is ever drawn as a balance of 0.
TEST_F(WalletPanelScreen, NoWalletOrAnUnreadBalanceIsNeverZero) {
  enum class Given { NoWallet, SolFailed, TokensFailed, SolPending };
  struct Case {
    const char* name;
    Given given;
    uint8_t tab;
    int cols;
    int rows;
    std::string shown;
  };
  const std::string reason(kNoSignerText);
  const std::string not_read(kBalanceNotRead);
  // The sizes choose the layout: 29 columns give the compact form, 60 the narrow balances, and 90
  // by 20 the two panes. Each kind of missing value is checked in the layouts that word it
  // differently.
  const Case cases[] = {
      {"no wallet, balances", Given::NoWallet, 0, 90, 20, " " + reason},
      {"no wallet, send", Given::NoWallet, 1, 90, 20, " " + reason},
      {"no wallet, compact", Given::NoWallet, 0, 29, 10, reason.substr(0, 29)},
      {"SOL not read, narrow", Given::SolFailed, 0, 60, 12, " SOL Balance: " + not_read},
      {"SOL not read, wide", Given::SolFailed, 0, 90, 20, " " + not_read},
      {"SOL not read, send", Given::SolFailed, 1, 60, 20, " Max: " + not_read},
      {"SOL not read, compact", Given::SolFailed, 0, 29, 10, not_read},
      {"tokens not read, narrow", Given::TokensFailed, 0, 60, 20,
       " Token balances could not be read"},
      {"tokens not read, wide", Given::TokensFailed, 0, 90, 20, " Could not be read"},
      {"SOL not read yet", Given::SolPending, 0, 60, 12, " Loading balances..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      StateLock held(state());
      // The state is shared by all cases, so each one first returns to a wallet whose reads
      // succeeded with nothing in it. Those zeros are what the panel would wrongly draw if it
      // ignored the read flags.
      state().has_wallet = true;
      state().sol_read = BalanceRead::Read;
      state().tokens_read = BalanceRead::Read;
      state().sol_balance = 0;
      state().token_balance_count = 0;
      switch (c.given) {
        case Given::NoWallet:
          state().has_wallet = false;
          state().wallet_address.clear();
          break;
        case Given::SolFailed:
          state().sol_read = BalanceRead::Failed;
          break;
        case Given::TokensFailed:
          state().tokens_read = BalanceRead::Failed;
          // SOL was read in this case and is a real amount of 1 SOL, so the checks for a false
          // zero below leave it out.
          state().sol_balance = 1'000'000'000;
          break;
        case Given::SolPending:
          state().sol_read = BalanceRead::Pending;
          break;
      }
    }
    wallet().balances_loading = false;
    wallet().sub_tab = c.tab;
    const std::string text = draw(c.cols, c.rows);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    if (c.given != Given::TokensFailed) {
      EXPECT_EQ(text.find("0.00"), std::string::npos) << text;
      EXPECT_EQ(text.find("No tokens found"), std::string::npos) << text;
    }
  }
}

// A key file that was asked for and could not be read is named with its error, and the reason
// wraps inside the panel instead of being cut at its edge; the hint follows it on the Balances tab.
TEST_F(WalletPanelScreen, AnUnreadableKeyFileIsTheReasonAndWrapsInsideThePanel) {
  struct Case {
    const char* name;
    std::string signer_error;
    uint8_t tab;
    int cols;
    std::vector<std::string> rows;  // from the content's first row (panel row 2), unpadded
  };
  const std::string path = "/home/user/keys/a-rather-long-folder-name/trading-key.json";
  const std::string cause = "cannot read keypair " + path + ": FileNotFound";
  // With 41 columns a row holds 40 characters. The error's last blank before the cut is at 19, in
  // the first half, so the path is split; the next row breaks at its blank at 39. The default
  // text's first 40 characters end on a word and need no backing up.
  const Case cases[] = {
      {"the key file's error, balances",
       cause,
       0,
       41,
       {" cannot read keypair /home/user/keys/a-ra", " ther-long-folder-name/trading-key.json: ",
        " FileNotFound", " [c]create [i]import [w]switch [h/l]tabs"}},
      {"the key file's error, send",
       cause,
       1,
       60,
       {" Token: SOL", "", " Amount: 0.0",
        " cannot read keypair /home/user/keys/a-rather-long-folder-na",
        " me/trading-key.json: FileNotFound", " To:     (enter address)"}},
      {"no key file asked for",
       "",
       0,
       41,
       {" no signer: pass -k, or unlock the wallet", " store (c) and pick a wallet",
        " [c]create [i]import [w]switch [h/l]tabs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      StateLock held(state());
      state().has_wallet = false;
      state().wallet_address.clear();
      // An empty error stands for no key file requested and selects the general text.
      state().signer_error = c.signer_error;
    }
    wallet().balances_loading = false;
    wallet().sub_tab = c.tab;
    draw(c.cols, 12);
    // Expected rows are padded to the panel's width, so stray text to the right of a line fails
    // the comparison too.
    for (size_t i = 0; i < c.rows.size(); ++i) {
      std::string padded = c.rows[i];
      padded.resize(static_cast<size_t>(c.cols), ' ');
      EXPECT_EQ(row(static_cast<int>(i) + 2), padded) << i;
    }
  }
}

TEST_F(WalletPanelScreen, AFailedTransferShowsItsErrorAndMovesTheContentDown) {
  wallet().sub_tab = 1;
  wallet().tx_status = kTxFailed;
  wallet().tx_error.assign("insufficient lamports");
  wallet().status.assign("insufficient lamports");
  wallet().status_kind = 1;
  draw(60, 12);
  // The status ends at column 11 and the error starts at 14, which gives the three blanks.
  EXPECT_EQ(row(2).substr(0, 38), " TX: Failed   insufficient lamports   ");
  // The form's first line is on row 3 and not 2, because the transfer's status took a row.
  EXPECT_EQ(row(3).substr(0, 11), " Token: SOL");
  EXPECT_EQ(row(11).substr(0, 22), " insufficient lamports");
  EXPECT_EQ(cell_at(screen_, 11, 1).style.fg, palette_colour(PaletteSlot::Negative));

  // tx_error is still set from above, but a confirmed transfer draws only its signature, cut from
  // 88 characters to 12.
  wallet().tx_status = kTxConfirmed;
  wallet().tx_signature.assign(std::string(88, 'S'));
  draw(60, 12);
  EXPECT_EQ(row(2).substr(0, 31), " TX: Confirmed  SSSSSSSSSSSS...");
}

TEST_F(WalletPanelScreen, BundlesAndPortfolio) {
  wallet().sub_tab = 5;
  EXPECT_NE(draw(80, 12).find(" Wallet store not loaded  CLI: vmr wallet bundle create"),
            std::string::npos);
  filled_.ui.wallet_unlocked = true;
  auto& entries = filled_.ui.wallet_store.entries;
  // "alpha" appears twice with other entries between, so its members have to be gathered from the
  // whole store, and the empty group must be counted apart.
  for (const char* group : {"alpha", "", "beta", "alpha"}) {
    WalletEntry e;
    e.label = std::string("w") + std::to_string(entries.size());
    e.group = group;
    entries.push_back(e);
  }
  wallet().bundle_expanded = true;
  const std::string text = draw(80, 12);
  // The tab's title is on row 2, so the first bundle is on 3. Being selected and expanded, it
  // pushes "beta" down to row 6.
  EXPECT_EQ(row(3).substr(0, 20), "> alpha (2 wallets) ");
  EXPECT_EQ(row(4).substr(0, 6), "   w0 ");
  EXPECT_EQ(row(5).substr(0, 6), "   w3 ");
  EXPECT_EQ(row(6).substr(0, 19), "  beta (1 wallets) ");
  EXPECT_NE(text.find(" +1 unbundled wallets"), std::string::npos) << text;

  wallet().sub_tab = 4;
  wallet().portfolio_count = 1;
  wallet().portfolio[0].label.assign("w0");
  wallet().portfolio[0].lamports = 1'500'000'000;
  wallet().portfolio[0].token_count = 3;
  draw(80, 12);
  EXPECT_EQ(row(4).substr(0, 3), " w0");
  // 1'500'000'000 lamports at 9 decimals is 1.5, in the SOL column at 20.
  EXPECT_EQ(row(4).substr(20, 3), "1.5");
  EXPECT_EQ(row(4).substr(35, 1), "3");
}

}  // namespace
}  // namespace vmr::tui
