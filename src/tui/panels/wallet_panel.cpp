/*
 * Turns the wallet state into styled text on a terminal window, holding nothing between calls:
 * what is drawn comes from the arguments each time. draw_wallet_panel picks a compact form or the
 * full one, fixes the rows above the content, and hands the remaining child window to one drawing
 * function per sub-tab. Those functions place text by fixed rows and columns through text(), whose
 * returned column lets the next piece follow on. Later draws cover earlier ones, so the order of
 * calls decides what stays visible. Loading, failed and empty states are tested before any figures
 * are drawn, so that a missing value is not presented as a balance.
 */
#include "tui/panels/wallet_panel.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/fixed_format.hpp"
#include "core/strings.hpp"
#include "core/wallet_file.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/mint_label.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/layout.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using S = PaletteSlot;

// Exactly 40 columns with its leading blank, so it just fits beside the blank last column of a
// 41-column panel.
constexpr std::string_view kBalancesHint = " [c]create [i]import [w]switch [h/l]tabs";
// A macro because only string literals join when written side by side; two string_view constants
// would not. It is undefined again once both messages are built.
#define WALLET_PANEL_BUNDLE_CLI "CLI: vmr wallet bundle create <name> <count>"
constexpr std::string_view kNoStoreText = " Wallet store not loaded  " WALLET_PANEL_BUNDLE_CLI;
constexpr std::string_view kNoWalletsText = " No wallets. " WALLET_PANEL_BUNDLE_CLI;
#undef WALLET_PANEL_BUNDLE_CLI
// Indexed by LpPosition::kind, so the order is part of the data's meaning. draw_staking clamps
// larger kinds to the last entry, which means a new kind shows as the last name until it is added
// here.
constexpr std::array<std::string_view, 7> kPositionKinds = {
    "LP Liquidity", "Farming",      "Locked LP",        "Concentrated Liq",
    "Governance",   "Virtual Pool", "Migration Vesting"};

// The one place where a palette slot becomes a style, so the colours follow whichever theme is
// installed when the panel is drawn.
Style slot(S fg, bool bold = false) {
  Style s = palette_style(fg);
  s.bold = bold;
  return s;
}

// One piece of text; the column after it.
int text(const Window& win, int row, int col, std::string_view bytes, S fg = S::Text,
         bool bold = false) {
  // Callers chain on the returned column to put an amount, its unit and a suffix next to each
  // other without measuring them.
  return put(win, row, col, bytes, slot(fg, bold)).col;
}

// The first `keep` bytes of `s`, and "..." after them when `s` has `keep` + 1 or more.
int cut_text(const Window& win, int row, int col, std::string_view s, size_t keep, S fg,
             std::string_view more = "...") {
  col = text(win, row, col, utf8_prefix(s, keep), fg);
  // The test counts bytes, not columns. With keep = 12, a 44-byte address becomes 12 characters
  // and the mark, while a text of exactly 12 bytes is drawn whole without one.
  if (s.size() > keep) col = text(win, row, col, more, fg);
  return col;
}

// Why there is no wallet: the key file's error when one was asked for, else how to get one.
std::string_view no_signer_text(const AppState& state) {
  // The result may view signer_error inside the state, so it is good only as long as that string
  // is left unchanged.
  return state.signer_error.empty() ? kNoSignerText : std::string_view(state.signer_error);
}

// The reason there is no wallet from column 1 of `row`, wrapped between words where a blank lies
// in a line's second half (between characters otherwise) in at most `rows` rows of the window;
// the row after it.
int draw_no_signer(const Window& win, int row, int rows, const AppState& state) {
  // Text starts at column 1, so one column fewer than the window is available for it.
  const int width = win.width() - 1;
  const int end = std::min(row + rows, win.height());
  std::string_view rest = no_signer_text(state);
  int r = row;
  while (!rest.empty() && r < end) {
    std::string_view line = fit_columns(rest, width);
    if (line.empty()) break;  // not even one character fits
    // The cut fell inside a word when text remains and its next byte is not a blank. A line that
    // ends exactly at a word's end is kept at full length.
    if (line.size() < rest.size() && rest[line.size()] != ' ') {
      const size_t blank = line.rfind(' ');
      // Backing up to a blank in the first half would waste most of the row. For a 40-byte line
      // whose last blank is at 19, 19 < 20 and the word is split; with the blank at 39 the line is
      // shortened to 39 bytes.
      if (blank != std::string_view::npos && blank >= line.size() / 2) line = line.substr(0, blank);
    }
    text(win, r++, 1, line, S::Warning);
    // The blanks at the break are dropped along with the drawn part, so the next row starts on a
    // word and still lines up at column 1.
    rest.remove_prefix(line.size());
    while (rest.starts_with(' ')) rest.remove_prefix(1);
  }
  // At least one row counts as used, even if nothing could be drawn, so what the caller places
  // next does not land on `row` itself.
  return std::max(r, row + 1);
}

// The caller supplies the buffer and must keep it alive until the returned text is drawn, because
// the view may point into it.
std::string_view amount_text(std::array<char, 64>& buffer, uint64_t value, uint8_t decimals) {
  return format_amount(value, decimals, buffer);
}

// Twenty characters hold the largest uint64_t, 18446744073709551615, with none to spare. The
// buffer has to outlive the returned view here too.
std::string_view decimal_text(std::array<char, 20>& buffer, uint64_t value) {
  return format_u64_digits(value, buffer);
}

// The balances' short token label: the symbol, else "AbCd..yz" of the mint, else "????".
std::string_view short_token_label(const TokenBalance& token, MintLabel& scratch) {
  // The result views either the token or `scratch`, which is why the caller owns the scratch
  // label: a local one would be gone by the time the text is drawn.
  if (token.symbol_len > 0) return token.symbol_view();
  scratch = mint_label(token.mint);
  // The shortened form "AbCd..yz" is 8 bytes long, so anything shorter is not a complete label and
  // gives way to the question marks.
  return scratch.symbol_len < 8 ? std::string_view("????") : scratch.view();
}

// The SOL share of the allocation: holdings counted, not values.
double sol_share(const AppState& state) {
  // SOL counts as one holding beside the tokens, hence the + 1: with 3 tokens it gets 100 / 4 =
  // 25, however much each is worth. The + 1 also keeps the divisor above zero when there are no
  // tokens.
  return state.sol_balance == 0 ? 0.0 : 100.0 / (state.token_balance_count + 1);
}

// Writes the percentages after the bar only if the whole text fits. " SOL:25% Tok:75%" takes 16
// columns, so from column 25 it needs a window of 41; in a narrower one it is left out instead of
// being cut to a misleading number.
void draw_shares(const Window& win, int row, int col, double sol) {
  std::array<char, 32> buffer;
  const auto shares = format_fixed(buffer, " SOL:{:.0f}% Tok:{:.0f}%", sol, 100.0 - sol);
  if (shares && col + static_cast<int>(shares->size()) <= win.width()) {
    text(win, row, col, *shares, S::Dim);
  }
}

void draw_compact(const Window& win, const AppState& state, const WalletPanel& wallet) {
  if (state.has_wallet && !state.wallet_address.empty()) {
    // The last column stays blank: 29 columns show the first 28 characters of the address.
    text(win, 0, 0, state.wallet_address.view().substr(0, static_cast<size_t>(win.width() - 1)));
  } else {
    text(win, 0, 0, "(no wallet)", S::Dim);
  }
  // The missing wallet is tested before the read state, since no balance means anything without
  // one. A read still pending matches none of the branches and leaves row 1 empty.
  if (!state.has_wallet) {
    text(win, 1, 0, no_signer_text(state), S::Warning);
  } else if (state.sol_read == BalanceRead::Failed) {
    text(win, 1, 0, kBalanceNotRead, S::Negative);
  } else if (state.sol_read == BalanceRead::Read) {
    std::array<char, 64> amount;
    const int end = text(win, 1, 0, amount_text(amount, state.sol_balance, 9));
    // The unit starts at width - 5 at the latest, column 24 of 29, so that a long amount cannot
    // push it out of the window. Under 17 columns it is omitted to leave the room to the digits.
    if (win.width() >= 17) text(win, 1, std::min(end, win.width() - 5), " SOL");
  }
  text(win, 2, 0, wallet_tab_name(wallet.sub_tab), S::Highlight);
  if (state.token_balance_count > 0) {
    std::array<char, 8> count;
    const auto n = format_u8(count, state.token_balance_count);
    const int col = text(win, 3, 0, n ? *n : std::string_view("?"), S::Dim);
    text(win, 3, col, " tokens", S::Dim);
  }
}

// Lays the names out from column 1 with two blanks between them, giving starts of 1, 11, 17, 26,
// 36 and 47. The current one is also underlined in row 1, so the selection does not depend on
// colour alone. A `current` outside the range marks no tab.
void draw_tab_row(const Window& win, uint8_t current) {
  int col = 1;
  for (uint8_t tab = 0; tab < kWalletSubTabs; ++tab) {
    const std::string_view name = wallet_tab_name(tab);
    if (tab == current) {
      text(win, 0, col, name, S::Text, true);
      for (size_t i = 0; i < name.size(); ++i)
        text(win, 1, col + static_cast<int>(i), "-", S::Highlight);
    } else {
      text(win, 0, col, name, S::Dim);
    }
    col += static_cast<int>(name.size()) + 2;
  }
}

// Shows the outcome of a copy at the right end of row 0. It has to run after draw_tab_row because
// it may cover tab names: at 60 columns the longer text starts at 41, inside "Portfolio".
void draw_copy_feedback(const Window& win, const CopyFlash& flash, int64_t now) {
  if (!flash.copied && !flash.not_supported) return;
  const int64_t age = now - flash.time;
  // In whole seconds: a flash set at 100 is drawn at 100, 101 and 102 and gone at 103. A negative
  // age, after the clock stepped back, hides it instead of leaving it up until the clock catches
  // up.
  if (age < 0 || age > 2) return;
  if (flash.copied) {
    text(win, 0, std::max(0, win.width() - 8), "Copied!", S::Positive);
  } else {
    text(win, 0, win.width() < 19 ? 0 : win.width() - 19, "Copy not supported", S::Warning);
  }
}

void draw_tx_status(const Window& win, const WalletPanel& wallet) {
  static constexpr std::array<std::string_view, 4> kTexts = {"", "TX: Pending...", "TX: Confirmed",
                                                             "TX: Failed"};
  static constexpr std::array<S, 4> kSlots = {S::Text, S::Info, S::Positive, S::Negative};
  // Both tables are indexed by the status, so a value above 3 is brought down to 3 and reads as a
  // failure instead of running past their end.
  const uint8_t status = std::min<uint8_t>(wallet.tx_status, 3);
  const int end = text(win, 2, 1, kTexts[status], kSlots[status]);
  if (!wallet.tx_signature.empty()) {
    // Two blanks after the status text: "TX: Confirmed" ends at column 14, so the signature begins
    // at 16.
    cut_text(win, 2, end + 2, wallet.tx_signature.view(), 12, S::Dim);
  }
  if (status == kTxFailed) text(win, 2, end + 3, wallet.tx_error.view(), S::Negative);
}

// ---- Balances

void draw_token_rows(const Window& win, int row, int max_rows, const AppState& state,
                     int amount_col, std::string_view more_suffix, bool raw, bool stripes) {
  const int n = state.token_balance_count;
  // A short window can make `max_rows` negative; the clamp turns that into no rows. With 10 tokens
  // and room for 3, the row below reads +7.
  const int shown = std::clamp(max_rows, 0, n);
  for (int i = 0; i < shown; ++i, ++row) {
    const TokenBalance& token = state.token_balances[static_cast<size_t>(i)];
    // Every second row gets its background first, because the label and amount are then put on top
    // of it.
    if (stripes && i % 2 == 1) fill_row(win, row, palette_style(S::Text, S::SecondaryBackground));
    MintLabel scratch;
    text(win, row, 1, short_token_label(token, scratch));
    std::array<char, 64> amount;
    text(win, row, amount_col, amount_text(amount, token.amount, token.decimals), S::Positive);
    if (raw) {
      std::array<char, 20> digits;
      // The amount in base units, without its decimals applied, for comparison with the scaled one
      // in the column before it.
      const std::string_view value = decimal_text(digits, token.amount);
      text(win, row, 33, value.size() <= 24 ? value : "?", S::Dim);
    }
  }
  if (shown < n) {
    std::array<char, 20> digits;
    const int col = text(win, row, 0, " +", S::Dim);
    const int end =
        text(win, row, col, decimal_text(digits, static_cast<uint64_t>(n - shown)), S::Dim);
    text(win, row, end, more_suffix, S::Dim);
  }
}

// A single column with fixed rows: address at 0, SOL at 2 and 3, the allocation at 5 and 6 when
// there is room. From there `row` carries the position, since the allocation block may be absent.
void draw_balances_narrow(const Window& win, const AppState& state) {
  const int w = win.width();
  const int h = win.height();
  if (state.has_wallet && !state.wallet_address.empty()) {
    text(win, 0, text(win, 0, 0, " Address: "), state.wallet_address.view());
  } else {
    text(win, 0, 0, " Address: (no keypair loaded)", S::Dim);
  }
  std::array<char, 64> amount;
  const int col = text(win, 2, 0, " SOL Balance: ");
  if (state.sol_read == BalanceRead::Read) {
    text(win, 2, col, amount_text(amount, state.sol_balance, 9),
         state.sol_balance != 0 ? S::Positive : S::Text);
    std::array<char, 20> digits;
    int end = text(win, 3, 0, "               (", S::Dim);
    end = text(win, 3, end, decimal_text(digits, state.sol_balance), S::Dim);
    text(win, 3, end, " lamports)", S::Dim);
  } else {
    text(win, 2, col, kBalanceNotRead, S::Negative);
  }
  int row = 5;
  const int tokens = state.token_balance_count;
  if (h >= 7 && tokens > 0 && w >= 15) {
    text(win, 5, 0, " Allocation:", S::Dim);
    // At 60 columns the bar takes its full 24, covering columns 1 to 24, and the percentages
    // follow from column 25.
    const auto width = static_cast<uint16_t>(std::min(w - 2, 24));
    const double sol = sol_share(state);
    draw_ratio_bar(win, 6, 1, width, sol, 100.0 - sol, palette_colour(S::Info),
                   palette_colour(S::Highlight));
    draw_shares(win, 6, 1 + width, sol);
    row = 7;
  }
  text(win, row++, 0, kBalancesHint, S::Dim);
  // Checked before the token count, because a failed read says nothing about how many tokens there
  // are and the count must not decide what is shown.
  if (state.tokens_read == BalanceRead::Failed) {
    text(win, row, 0, " Token balances could not be read", S::Negative);
    return;
  }
  if (tokens == 0) return;
  text(win, row++, 0, " Token Balances", S::Text, true);
  text(win, row, 0, " Token");
  text(win, row, 13, "Balance");
  text(win, row++, 33, "Raw");
  // Two rows are held back, one for the "more tokens" line and the last for the panel's status
  // message. With h = 18 and row = 10, up to 6 tokens fill rows 10 to 15, the rest are counted on
  // 16, and 17 stays free.
  draw_token_rows(win, row, h - row - 2, state, 13, " more tokens", true, false);
}

void draw_balances_wide(const StateLock&, const Window& win, const AppState& state) {
  PanelGrid grid;
  grid.columns = 2;
  grid.rows = 1;
  // The two columns share the width 40 to 60 and must add up to 100; the last value of each slot
  // below repeats its column's share.
  grid.column_percent[0] = 40;
  grid.column_percent[1] = 60;
  grid.row_percent[0] = 100;
  grid.count = 2;
  grid.slots[0] = PanelSlot{"Account", 20, 6, 0, 0, 1, 1, 40};
  grid.slots[1] = PanelSlot{"Token Balances", 24, 6, 1, 0, 1, 1, 60};
  const GridLayout layout = draw_panel_grid(win, grid, kGridSlots);

  // The layout may leave a pane out, so its interior is used only after `shown` says it was drawn.
  if (layout.shown[0]) {
    const Window& a = layout.interiors[0];
    if (state.has_wallet && !state.wallet_address.empty()) {
      text(a, 0, text(a, 0, 0, " "), state.wallet_address.view());
    } else {
      text(a, 0, 0, " (no keypair)", S::Dim);
    }
    if (state.sol_read == BalanceRead::Read) {
      std::array<char, 64> amount;
      const S sol_slot = state.sol_balance != 0 ? S::Positive : S::Text;
      const int end = text(a, 2, 0, amount_text(amount, state.sol_balance, 9), sol_slot);
      text(a, 2, end, " SOL", sol_slot);
      std::array<char, 20> digits;
      int col = text(a, 3, 0, "      (", S::Dim);
      col = text(a, 3, col, decimal_text(digits, state.sol_balance), S::Dim);
      text(a, 3, col, " lamports)", S::Dim);
    } else {
      text(a, 2, text(a, 2, 0, " "), kBalanceNotRead, S::Negative);
    }
    int row = 5;
    if (a.height() >= 8 && state.token_balance_count > 0 && a.width() >= 15) {
      text(a, 5, 0, " Alloc:", S::Dim);
      // The bar begins at column 8, after " Alloc:". An interior of 15 columns gives it 5, and one
      // of 26 or more gives it 16.
      const auto width = static_cast<uint16_t>(std::min(a.width() - 10, 16));
      const double sol = sol_share(state);
      draw_ratio_bar(a, 5, 8, width, sol, 100.0 - sol, palette_colour(S::Info),
                     palette_colour(S::Highlight));
      // The counts and key hints move down one row only when the bar has used row 5.
      row = 6;
    }
    std::array<char, 48> counts;
    const auto pools = format_fixed(counts, " Pools: {}  Farms: {}", state.pool_map.pools_added,
                                    state.farms.count);
    text(a, row++, 0, pools ? *pools : std::string_view(" Pools: ?"));
    text(a, row, 0, " [c]create [i]import [w]switch", S::Dim);
  }
  if (layout.shown[1]) {
    const Window& t = layout.interiors[1];
    if (state.tokens_read == BalanceRead::Failed) {
      text(t, 0, 0, " Could not be read", S::Negative);
    } else if (state.token_balance_count == 0) {
      text(t, 0, 0, " No SPL tokens found", S::Dim);
    } else {
      text(t, 0, 0, " Token");
      text(t, 0, 10, "Balance");
      // The heading takes row 0, and two more rows are kept for the "more" line and a free last
      // row: a height of 10 leaves 7 tokens in rows 1 to 7.
      draw_token_rows(t, 1, t.height() - 3, state, 10, " more", false, true);
    }
  }
}

// Works down from the states that have no figures to the ones that do: no wallet, still loading,
// nothing owned, then a layout by size. The order matters, as each test relies on the earlier ones
// having returned.
void draw_balances(const StateLock& held, const Window& win, const AppState& state,
                   const WalletPanel& wallet) {
  if (!state.has_wallet) {
    // Nothing to show a balance of: say why, and how to get a wallet.
    const int next = draw_no_signer(win, 0, std::max(1, win.height() - 2), state);
    // The hint needs its own row and one below it for the status message: after a reason of 3
    // rows, a height of 5 is enough.
    if (win.height() >= next + 2) text(win, next, 0, kBalancesHint, S::Dim);
    return;
  }
  // A failure in either read skips both the loading line and the "No tokens found" line. Otherwise
  // a balance left at 0 by a failed read would be reported as an empty wallet; the layouts below
  // name the failure instead.
  const bool failed =
      state.sol_read == BalanceRead::Failed || state.tokens_read == BalanceRead::Failed;
  if (!failed && (wallet.balances_loading || state.sol_read == BalanceRead::Pending)) {
    text(win, 0, 0, " Loading balances...");
    return;
  }
  if (!failed && state.sol_balance == 0 && state.token_balance_count == 0) {
    text(win, 0, 0, " No tokens found. Fund this wallet to get started.");
    if (win.height() >= 3) text(win, 1, 0, kBalancesHint, S::Dim);
    return;
  }
  // These are the content's sizes, after the tab rows: a 12-row panel leaves 10, or 9 while a
  // transfer's status is shown.
  if (win.width() < 70 || win.height() < 10) {
    draw_balances_narrow(win, state);
  } else {
    draw_balances_wide(held, win, state);
  }
}

// ---- Send: always SOL; a token's balance never becomes the amount.

void draw_send(const Window& win, const AppState& state, const WalletPanel& wallet) {
  text(win, 0, 0, " Token: SOL");
  text(win, 2, 0, " Amount: ");
  int end = wallet.send_amount.empty() ? text(win, 2, 9, "0.0", S::Dim)
                                       : text(win, 2, 9, wallet.send_amount.view());
  // With nothing typed the cursor goes back to the first input column, on top of the placeholder,
  // instead of after it.
  if (wallet.send_amount.empty()) end = 9;
  if (wallet.field == kWalletFieldAmount) text(win, 2, end, "_", S::Highlight);
  // The comparison prevents unsigned wrap-around. 2'500'000'000 lamports leave 2'499'104'120,
  // while 800'000, less than the reserve of 895'880, gives 0 and not a huge number.
  const uint64_t max =
      state.sol_balance > kSendReserveLamports ? state.sol_balance - kSendReserveLamports : 0;
  std::array<char, 64> amount;
  if (!state.has_wallet) {
    draw_no_signer(win, 3, 2, state);  // row 5 is the recipient's
  } else if (state.sol_read != BalanceRead::Read) {
    text(win, 3, 0, " Max: ");
    text(win, 3, 6,
         state.sol_read == BalanceRead::Failed ? kBalanceNotRead : std::string_view("..."),
         state.sol_read == BalanceRead::Failed ? S::Negative : S::Dim);
  } else {
    text(win, 3, 0, " Max: ");
    end = text(win, 3, 6, amount_text(amount, max, 9));
    text(win, 3, end, " SOL  (m=fill)", S::Dim);
  }
  text(win, 5, 0, " To:     ");
  end = wallet.send_recipient.empty() ? text(win, 5, 9, "(enter address)", S::Dim)
                                      : text(win, 5, 9, wallet.send_recipient.view());
  if (wallet.send_recipient.empty()) end = 9;
  if (wallet.field == kWalletFieldRecipient) text(win, 5, end, "_", S::Highlight);

  // The confirmation comes first, then the sending notice, then the idle hint. They share the rows
  // from 7 down, so only one of them may be drawn.
  if (wallet.send_confirm_pending) {
    text(win, 7, 0, " +-- Confirm Transaction --+", S::Text, true);
    text(win, 8, 0, " | From: ");
    if (!state.wallet_address.empty()) {
      text(win, 8, 10, state.wallet_address.view());
    } else {
      std::array<char, kPubkeyBase58Max> buffer;
      // Without a stored address text, the first 8 characters are made from the wallet's key.
      text(win, 8, text(win, 8, 10, address_prefix(state.wallet_key, buffer, 8)), "...");
    }
    text(win, 9, 0, " | To:   ");
    // Shortened to fit the box; row 5 above still draws the recipient as typed.
    cut_text(win, 9, 9, wallet.send_recipient.view(), 12, S::Text);
    text(win, 10, 0, " | Amt:  ");
    text(win, 10, text(win, 10, 10, wallet.send_amount.view()), " SOL");
    // Fixed text, not computed from the state: 0.000005 SOL is 5,000 lamports.
    text(win, 11, 0, " | Fee:  ~0.000005 SOL");
    text(win, 12, 0, " +-------------------------+");
    text(win, 13, 0,
         wallet.send_ask.again ? "   Press y again to send   n: cancel" : "   y: SEND   n: cancel",
         S::Warning);
  } else if (wallet.sending) {
    text(win, 7, 0, " Sending...", S::Info);
  } else if (wallet.field == kWalletFieldNone) {
    text(win, 7, 0, " [Enter] to start  [Esc] cancel", S::Dim);
  }
}

// ---- Staking

void draw_staking(const Window& win, const AppState& state, const WalletPanel& wallet) {
  const int w = win.width();
  const int h = win.height();
  if (wallet.staking_loading) {
    text(win, 0, 0, " Loading staking positions...");
    return;
  }
  // Both lists have to be empty. With farms alone the positions heading is still drawn, with no
  // rows under it.
  if (wallet.lp_count == 0 && state.farms.count == 0) {
    text(win, 0, 0, " No DeFi positions found. Add liquidity to a pool to get started.");
    if (h >= 2) text(win, 1, 0, " CLI: vmr pool add-liq <pool> <amt0> <amt1>", S::Dim);
    return;
  }
  text(win, 0, 0, " Your Positions", S::Text, true);
  text(win, 1, 0, " Type");
  text(win, 1, 18, "Pool");
  if (w >= 41) text(win, 1, 34, "Amount");
  if (w >= 61) text(win, 1, 52, "Actions");
  int row = 2;
  // Two rows go to the headings and four are kept for what follows, so h = 10 lists at most 4
  // positions in rows 2 to 5. Heights under 6 give none.
  const int shown = std::clamp(h - 6, 0, static_cast<int>(wallet.lp_count));
  for (int i = 0; i < shown; ++i, ++row) {
    const LpPosition& position = wallet.lp_positions[static_cast<size_t>(i)];
    text(win, row, 0, i == wallet.lp_selected ? ">" : " ");
    // The clamp keeps an unknown kind from reading past the table.
    text(win, row, 1, kPositionKinds[std::min<size_t>(position.kind, kPositionKinds.size() - 1)]);
    if (!position.pair.empty()) {
      text(win, row, 18, position.pair.view());
    } else {
      text(win, row, 18, position.pool.view().substr(0, 12), S::Dim);
    }
    std::array<char, 64> amount;
    text(win, row, 34, amount_text(amount, position.amount, 9), S::Positive);
    // The letters come from the bits of `actions` and close up to the left: 5 has bits 1 and 4
    // set, so "c" goes to column 52 and "k" to 54.
    int col = 52;
    if ((position.actions & 1) != 0) col = text(win, row, col, "c ", S::Dim);
    if ((position.actions & 2) != 0) col = text(win, row, col, "x ", S::Dim);
    if ((position.actions & 4) != 0) text(win, row, col, "k ", S::Dim);
  }
  // The section starts one row lower to leave a blank line. The test asks for room for its title
  // and heading, so it is dropped as a whole instead of showing a title alone.
  if (state.farms.count > 0 && row + 2 < h) {
    text(win, ++row, 0, " Active Farms", S::Text, true);
    ++row;
    text(win, row, 0, " Farm");
    if (w >= 31) text(win, row, 16, "Total Staked");
    if (w >= 56) text(win, row, 48, "Status");
    ++row;
    for (uint32_t i = 0; i < state.farms.count && row < h - 1; ++i, ++row) {
      const auto& farm = state.farms.entries[i];
      std::array<char, kPubkeyBase58Max> buffer;
      text(win, row, 1, address_prefix(farm.address, buffer, 12));
      std::array<char, 64> amount;
      text(win, row, 16, amount_text(amount, farm.account.total_staked, 9));
      // The end is compared with the farm's own last update, not with the clock. An end of 100 and
      // an update at 150 read "Ended"; an end of 200 reads "Active", and 0 does not count as an
      // end.
      const bool ended =
          farm.account.end_time >= 1 && farm.account.end_time < farm.account.last_update;
      text(win, row, 48, ended ? "Ended" : "Active");
    }
  }
  if (row < h) text(win, row, 0, " [j/k]select  [c]claim  [x]unstake  [y]copy", S::Dim);
}

// ---- Activity

void draw_follow_dialog(const Window& win, const WalletPanel& wallet) {
  // follow_field 1 means the label is being typed and any other value means the address; that
  // choice moves both the highlight and the cursor.
  text(win, 0, 0, " Follow Wallet", S::Text, true);
  const bool on_label = wallet.follow_field == 1;
  text(win, 2, 0, " Address: ", on_label ? S::Text : S::Highlight);
  int end = text(win, 2, 10, wallet.follow_address.view());
  // The maximum keeps the cursor from landing left of column 10, where the input begins.
  if (!on_label) text(win, 2, std::max(end, 10), "_", S::Highlight);
  text(win, 3, 0, " Label:   ", on_label ? S::Highlight : S::Text);
  end = text(win, 3, 10, wallet.follow_label.view());
  if (on_label) text(win, 3, std::max(end, 10), "_", S::Highlight);
  text(win, 5, 0, " [Enter] confirm  [Tab] next field  [Esc] cancel", S::Dim);
}

// Lists own transactions and then the followed wallets, starting at row 1 because draw_activity
// uses row 0. Each step checks `row` against the height, as the first list's length decides where
// the second one starts.
void draw_own_activity(const Window& win, const WalletPanel& wallet,
                       const FollowedWallets& follows) {
  const int h = win.height();
  int row = 1;
  if (wallet.own_loading) {
    text(win, row++, 0, " Loading transactions...");
  } else if (wallet.own_count > 0) {
    text(win, row++, 0, " Recent Transactions", S::Text, true);
    // About half the height goes to transactions so that the followed wallets keep the rest: 3
    // below a height of 9, 4 at 10, 9 at 20.
    const int limit = h < 9 ? 3 : h / 2 - 1;
    for (int i = 0; i < std::min<int>(limit, wallet.own_count) && row < h; ++i, ++row) {
      cut_text(win, row, 1, wallet.own_transactions[static_cast<size_t>(i)].signature.view(), 20,
               S::Text);
    }
  } else if (follows.count == 0) {
    text(win, row, 0, " No recent transactions  [r] refresh  [f] follow", S::Dim);
    return;
  }
  if (row >= h) return;
  text(win, row++, 0, " Following", S::Text, true);
  if (follows.count == 0) {
    if (row < h) text(win, row++, 0, " No wallets followed  [f] follow a wallet", S::Dim);
  }
  for (size_t i = 0; i < follows.count && row < h; ++i, ++row) {
    const FollowedWallet& followed = follows.wallets[i];
    text(win, row, 1, followed.label.view(), i == wallet.follow_cursor ? S::Highlight : S::Text);
    // Drawn after the label and from a fixed column, so the address stays aligned and covers the
    // tail of a label longer than 11 columns.
    cut_text(win, row, 12, followed.address.view(), 12, S::Dim);
  }
  if (row < h) text(win, row, 0, " [f]follow  [u]unfollow  [y]copy  [r]refresh", S::Dim);
}

void draw_feed(const Window& win, const FollowedWallets& follows) {
  const int h = win.height();
  const auto& feed = follows.feed;
  if (feed.count == 0) {
    text(win, 1, 0,
         follows.count == 0 ? " Follow wallets to see their activity  [f] follow"
                            : " Waiting for feed data...",
         S::Dim);
    return;
  }
  text(win, 1, 0, " Followed Wallet Activity", S::Text, true);
  // The limit never exceeds feed.count, which keeps the index below from wrapping under zero. With
  // h - 2 or more events the list reaches the last row and the key line is left out.
  const int limit = std::min<int>(h < 4 ? 5 : h - 2, feed.count);
  int row = 2;
  for (int k = 0; k < limit && row < h; ++k, ++row) {
    // Counts back from the end so the newest event is on top: with 5 events, k = 0 reads index 4
    // and k = 1 reads index 3.
    const FollowEvent& event = feed.oldest(feed.count - 1 - static_cast<size_t>(k));
    if (event.ok) {
      text(win, row, 0, " OK", S::Positive);
    } else {
      text(win, row, 0, " !", S::Negative);
    }
    text(win, row, 4, utf8_prefix(event.label.view(), 8));
    cut_text(win, row, 13, event.signature.view(), 16, S::Dim, "..");
  }
  if (row < h) text(win, row, 0, " [y]copy sig  [f]follow  [r]refresh", S::Dim);
}

void draw_activity(const Window& win, const WalletPanel& wallet, const FollowedWallets& follows) {
  // The dialog takes the whole tab, so neither list is drawn behind it.
  if (wallet.follow_add_open) {
    draw_follow_dialog(win, wallet);
    return;
  }
  const bool feed = wallet.activity_mode;
  int col = text(win, 0, 0, " [g] ", S::Dim);
  col = text(win, 0, col, "Own", feed ? S::Dim : S::Highlight);
  col = text(win, 0, col, " | ", S::Dim);
  text(win, 0, col, "Feed", feed ? S::Highlight : S::Dim);
  if (feed) {
    draw_feed(win, follows);
  } else {
    draw_own_activity(win, wallet, follows);
  }
}

// ---- Portfolio and bundles

void draw_portfolio(const Window& win, const WalletPanel& wallet) {
  if (wallet.portfolio_loading) {
    text(win, 0, 0, " Loading portfolio...");
    return;
  }
  if (wallet.portfolio_count == 0) {
    text(win, 0, 0, " No wallets in portfolio");
    return;
  }
  text(win, 0, 0, " Portfolio Overview", S::Text, true);
  text(win, 1, 0, " Wallet");
  text(win, 1, 20, "SOL");
  text(win, 1, 35, "Tokens");
  // Two heading rows and a free last row are taken off: a height of 10 shows 7 wallets, and any
  // beyond that are not counted on screen.
  const int shown = std::clamp(win.height() - 3, 0, static_cast<int>(wallet.portfolio_count));
  for (int i = 0; i < shown; ++i) {
    const PortfolioEntry& entry = wallet.portfolio[static_cast<size_t>(i)];
    std::array<char, 64> amount;
    std::array<char, 8> count;
    const auto tokens = format_u8(count, entry.token_count);
    text(win, 2 + i, 1, entry.label.view());
    text(win, 2 + i, 20, amount_text(amount, entry.lamports, 9));
    text(win, 2 + i, 35, tokens ? *tokens : std::string_view("?"));
  }
}

// Bundles have no list of their own; they are derived on each draw from the group names of the
// store's entries. An entry with an empty group belongs to none and is only counted.
void draw_bundles(const Window& win, const WalletPanel& wallet, const WalletStore* store) {
  const int h = win.height();
  text(win, 0, 0, " Wallet Bundles", S::Text, true);
  if (store == nullptr) {
    text(win, 1, 0, kNoStoreText);
    return;
  }
  if (store->entries.empty()) {
    text(win, 1, 0, kNoWalletsText);
    return;
  }
  // The distinct bundle names in store order.
  std::array<std::string_view, kPortfolioEntries> names{};
  size_t bundles = 0;
  size_t unbundled = 0;
  for (const WalletEntry& entry : store->entries) {
    if (entry.group.empty()) {
      ++unbundled;
      continue;
    }
    // Only the first `bundles` slots hold names, so the search stops there. The names view strings
    // inside the store, which must not change during the draw. Groups "alpha", "", "beta", "alpha"
    // give two names and one unbundled wallet; once the array is full, further names are left out.
    const auto end = names.begin() + static_cast<long>(bundles);
    if (std::find(names.begin(), end, entry.group) == end && bundles < names.size()) {
      names[bundles++] = entry.group;
    }
  }
  int row = 1;
  for (size_t b = 0; b < bundles && row < h; ++b) {
    // Members are counted over the entire store, so the number stays right even when the expanded
    // rows do not all fit.
    const size_t members = static_cast<size_t>(
        std::count_if(store->entries.begin(), store->entries.end(),
                      [&](const WalletEntry& e) { return e.group == names[b]; }));
    // The cursor is an index into the order of first appearance, so adding or removing entries can
    // make it point at a different bundle.
    const bool selected = b == wallet.bundle_cursor;
    text(win, row, 0, selected ? ">" : " ");
    std::array<char, 64> buffer;
    const auto line = format_fixed(buffer, "{} ({} wallets)", names[b], members);
    // If the full line could not be formatted into its buffer, the name alone is drawn so the
    // bundle does not vanish from the list.
    text(win, row++, 2, line ? *line : names[b]);
    if (!selected || !wallet.bundle_expanded) continue;
    for (const WalletEntry& entry : store->entries) {
      if (entry.group != names[b] || row >= h) continue;
      std::array<char, kPubkeyBase58Max> buffer;
      const int end = text(win, row, 3, entry.label);
      text(win, row++, end + 1, address_prefix(entry.pubkey, buffer, 12));
    }
  }
  if (unbundled > 0 && row < h) {
    std::array<char, 40> buffer;
    const auto line = format_fixed(buffer, " +{} unbundled wallets", unbundled);
    if (line) text(win, row++, 0, *line);
  }
  if (row < h) {
    text(win, row, 0, " [j/k]select [Enter]expand [n]new [d]distribute [c]consolidate", S::Dim);
  }
}

}  // namespace

std::string_view wallet_tab_name(uint8_t tab) {
  // The order must match the values of WalletTab. Raising kWalletSubTabs without adding a name
  // still compiles and leaves an empty label, so the two have to change together.
  static constexpr std::array<std::string_view, kWalletSubTabs> kNames = {
      "Balances", "Send", "Staking", "Activity", "Portfolio", "Bundle"};
  return tab < kNames.size() ? kNames[tab] : std::string_view("?");
}

void draw_wallet_panel(const StateLock& held, const Window& win, const AppState& state,
                       PanelViews& views, const WalletStore* store) {
  const int w = win.width();
  const int h = win.height();
  // Below this size nothing is drawn at all, not even the compact form.
  if (h < 2 || w < 10) return;
  const WalletPanel& wallet = views.wallet;
  if (h < 5 || w < 30) {
    draw_compact(win, state, wallet);
    return;
  }
  draw_tab_row(win, wallet.sub_tab);
  draw_copy_feedback(win, views.copy_flash, state.seams.now_unix_seconds());
  // Rows 0 and 1 belong to the tab names and the underline. A transfer's status takes row 2 and
  // moves the content to 3.
  int top = 2;
  if (wallet.tx_status != kTxNone) {
    draw_tx_status(win, wallet);
    top = 3;
  }
  // The sub-tabs draw in coordinates of this child window, so none of them needs to know whether
  // the status row is there.
  const Window content = win.child(0, top, w, h - top);
  switch (wallet.sub_tab) {
    case 0:
      draw_balances(held, content, state, wallet);
      break;
    case 1:
      draw_send(content, state, wallet);
      break;
    case 2:
      draw_staking(content, state, wallet);
      break;
    case 3:
      draw_activity(content, wallet, views.followed);
      break;
    case 4:
      draw_portfolio(content, wallet);
      break;
    // Takes the Bundle tab and also any value beyond it, so an unexpected sub_tab still draws
    // something.
    default:
      draw_bundles(content, wallet, store);
      break;
  }
  // Comes last because it overlays the bottom row: the fill first removes whatever the sub-tab put
  // there, so no leftovers show beside a shorter message.
  if (!wallet.status.empty()) {
    fill_row(win, h - 1, palette_style(S::Text));
    text(win, h - 1, 1, wallet.status.view(), wallet.status_kind == 0 ? S::Positive : S::Negative);
  }
}

}  // namespace vmr::tui
