/*
 * Draws a panel whose mode number selects the chat, a table of held assets with a risk level, a
 * list of farms, vpools and busy pools with scores, or the boards and threads of the debates view.
 * draw_ai_panel is the entry point; it passes the state through as const, so drawing changes only
 * the window. The views work top down with a running row counter, stop before the bottom rows, and
 * place footers relative to where the list ended. The caller's StateLock reference is handed on to
 * the helpers that ask for it. draw_risk_row and draw_score_cell sit outside the unnamed namespace
 * and render single table cells for the views above them.
 */
#include "tui/panels/ai_views.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base58.hpp"
#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "protocol/farm/apr.hpp"
#include "protocol/orderbook/format.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/panels/chat_panel.hpp"
#include "tui/panels/social_feed.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/settings.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

// In lamports, so 50 SOL. A vpool that has raised this much or more is left out of the scout list.
constexpr uint64_t kVpoolListedBelow = 50'000'000'000;
// The level values double as indexes into the label, colour and action tables of draw_risk_row, so
// renumbering them means reordering those tables.
constexpr uint8_t kLevelHigh = 2;
constexpr uint8_t kLevelMed = 1;
constexpr uint8_t kLevelLow = 0;

bool too_small(const Window& win) { return win.height() < 3 || win.width() < 20; }

// Leaves the first and last column untouched, so a frame drawn there survives.
void hyphen_line(const Window& win, int row, const Style& style) {
  for (int col = 1; col <= win.width() - 2; ++col) win.set(row, col, '-', style);
}

// Findings of `kind` that still wait for the user (state's low two bits clear).
size_t pending_findings(const FeedState& feed, uint8_t kind) {
  size_t n = 0;
  for (size_t k = 0; k < feed.findings.count; ++k) {
    const ScanFinding& finding = feed.findings.oldest(k);
    // Only the low two bits decide: a state of 4 still counts as pending, while 5 does not.
    if (finding.kind == kind && (finding.state & 3) == 0) ++n;
  }
  return n;
}

// ---- Risk

void draw_risk_view(const Window& win, const AppState& state) {
  const int w = win.width();
  const int h = win.height();
  put(win, 0, 1, "Position Risk Analysis", palette_bold(Slot::Text));
  const Style dim = palette_style(Slot::Dim);
  // The gauge fills columns 37 to 46 and is drawn from width 56 up, so the action column moves
  // right to 49 there. Narrower windows have no gauge and use 40; at width 40 or less the action
  // is dropped.
  const int action_col = w < 56 ? 40 : 49;
  put(win, 2, 1, "Asset", dim);
  put(win, 2, 12, "Amount", dim);
  put(win, 2, 30, "Risk", dim);
  if (action_col < w) put(win, 2, action_col, "Action", dim);

  // SOL counts as one asset when its balance is non-zero, and token entries count whatever their
  // amount. The early return below also keeps the share division away from zero.
  const size_t assets = (state.sol_balance != 0 ? 1 : 0) + state.token_balance_count;
  if (assets == 0) {
    put(win, 3, 1, "No positions found. Connect wallet.", dim);
    return;
  }
  const bool gauges = w >= 56;
  // An equal split by number of assets, not by value: four assets give every row a gauge of 25
  // percent.
  const double share = 100.0 / static_cast<double>(assets);
  int row = 3;
  auto risk_row = [&](std::string_view label, double amount, uint8_t level) {
    draw_risk_row(win, row, action_col, label, amount, level);
    if (gauges) draw_gauge(win, row, 37, 10, share, GaugeOptions{});
    ++row;
  };
  if (state.sol_balance != 0 && h > 4) {
    risk_row("SOL", lamports_in_sol(state.sol_balance), assets == 1 ? kLevelHigh : kLevelLow);
  }
  // Risk follows from the asset count alone. A lone token is HIGH, and with three or more assets
  // tokens are LOW. SOL plus one token makes the token MED, but SOL itself stays LOW unless it is
  // the sole asset.
  const uint8_t token_level = assets == 1 ? kLevelHigh : assets == 2 ? kLevelMed : kLevelLow;
  for (size_t i = 0; i < state.token_balance_count && row < h - 2; ++i) {
    const TokenBalance& token = state.token_balances[i];
    // Declared outside the conditional because the label may point into it and must stay readable
    // until risk_row has drawn it.
    std::array<char, kSymbolBytes> mint{};
    const std::string_view label =
        token.symbol_len != 0 ? token.symbol_view() : short_mint_text(token.mint, mint);
    risk_row(label, human_amount(static_cast<double>(token.amount), token.decimals), token_level);
  }

  // row is now one past the last asset, and each footer line checks its own fit. With height 12
  // and rows 3 to 9 filled, row is 10: the hyphen line lands on 11 and the lines after it are
  // skipped.
  const int f = row;
  if (f + 1 < h) hyphen_line(win, f + 1, palette_style(Slot::Border));
  if (f + 2 < h) {
    std::array<char, 32> pools{};
    put(win, f + 2, 1,
        format_fixed(pools, "LP in {} pools", state.pool_map.entries.size())
            .value_or("LP positions"),
        dim);
  }
  if (f + 4 < h) {
    const size_t pending = pending_findings(state.feed, kFindingRisk);
    if (pending > 0) {
      std::array<char, 48> text{};
      put(win, f + 4, 1,
          format_fixed(text, "{} pending risk proposals", pending).value_or("Pending proposals"),
          palette_style(Slot::Warning));
    }
  }
}

// ---- Scout

void draw_scout_view(const StateLock& held, const Window& win, const AppState& state) {
  const int w = win.width();
  const int h = win.height();
  put(win, 0, 1, "Opportunity Scanner", palette_bold(Slot::Text));
  const Style dim = palette_style(Slot::Dim);
  const int score_col = w < 51 ? 40 : w - 14;
  const bool scores = score_col < w;
  put(win, 2, 1, "Type", dim);
  put(win, 2, 12, "Opportunity", dim);
  if (scores) put(win, 2, score_col, "Score", dim);

  int row = 3;
  auto opportunity = [&](std::string_view tag, Slot tag_slot, std::string_view text,
                         uint8_t score) {
    put(win, row, 1, tag, palette_bold(tag_slot));
    put(win, row, 12, text, palette_style(Slot::Text));
    if (scores) draw_score_cell(win, row, score_col, score);
    ++row;
  };

  // Farms, vpools and pools share one row counter, so earlier sources take precedence and can use
  // up the space for later ones.
  for (const auto& entry : state.farms.used()) {
    if (row >= h - 2) break;
    const FarmAccount& farm = entry.account;
    const std::optional<double> estimate = farm_apr_percent(farm.reward_rate, farm.total_staked);
    // Written as a negated comparison so that a NaN estimate is rejected too.
    if (!estimate || !(*estimate > 10.0)) continue;
    const double apr = *estimate;
    std::array<char, 48> text{};
    opportunity("FARM", Slot::Connected,
                format_fixed(text, "APR ~{:.0f}% staked:{}", apr, farm.total_staked)
                    .value_or("High APR farm"),
                static_cast<uint8_t>(std::min(apr / 2.0, 100.0)));
  }
  for (size_t i = 0; i < state.vpools.slot_count && i < state.vpools.slots.size(); ++i) {
    if (row >= h - 2) break;
    const VpoolSummary& summary = state.vpools.slots[i];
    const uint64_t raised = summary.slot.sol_raised;
    // Slots that are absent or have pool id 0 are skipped without using a row.
    if (!summary.present || summary.slot.pool_id == 0 || raised >= kVpoolListedBelow) continue;
    std::array<char, 48> text{};
    // The less raised, the higher the score: under 5 SOL gives 90, under 20 gives 70, the rest 50.
    // A vpool with 12 SOL raised scores 70.
    const uint8_t score = raised < 5'000'000'000 ? 90 : raised < 20'000'000'000 ? 70 : 50;
    opportunity("VP", Slot::Info,
                format_fixed(text, "New VP #{} ({:.2f} SOL raised)", summary.slot.pool_id,
                             lamports_in_sol(raised))
                    .value_or("New VP launch"),
                score);
  }
  for (const PoolInfo& pool : pools_by_tvl(held, state.pool_map)) {
    if (row >= h - 2) break;
    const uint64_t trades = pool.pool.trade_count;
    if (trades <= 100 || pool.pool.balance0 == 0) continue;
    std::array<char, 48> text{};
    opportunity("VOL", Slot::Warning,
                format_fixed(text, "{} trades, high activity", trades).value_or("Volume spike"),
                static_cast<uint8_t>(std::min<uint64_t>(trades / 10, 100)));
  }
  if (row == 3) put(win, 3, 1, "Scanning for opportunities...", dim);
  // The last row is used only if the list ended early enough to leave a gap above it.
  if (row + 2 < h) {
    const size_t pending = pending_findings(state.feed, kFindingOpportunity);
    if (pending > 0) {
      std::array<char, 48> text{};
      put(win, h - 1, 1,
          format_fixed(text, "{} pending scout proposals", pending).value_or("Pending"),
          palette_style(Slot::Info));
    }
  }
}

// ---- Debates

struct DebatesFrame {
  // Both references are borrowed, so a frame must not outlive the draw call that builds it.
  const Window& win;
  const FeedState& feed;
  SkinPalette palette;
  int w;
  int h;
  int bottom;  // rows from here on belong to the input line

  Style style(Colour colour, bool bold = false) const {
    return Style{colour, palette.background, bold};
  }
};

void draw_thread_list(const DebatesFrame& f) {
  const FeedState& feed = f.feed;
  const Style dim = f.style(f.palette.dim);
  const std::string_view name = feed.selected_board < feed.board_count
                                    ? feed.boards[feed.selected_board].name.view()
                                    : std::string_view("?");
  const TextEnd end = put(f.win, 0, 1, name, f.style(f.palette.header, true));
  put(f.win, 0, end.col, " - Threads", dim);
  if (f.w > 30) put(f.win, 0, f.w - 10, "[b:back]", dim);

  int row = 2;
  uint8_t ordinal = 0;
  for (size_t i = 0; i < feed.thread_count; ++i) {
    const ChanThread& thread = feed.threads[i];
    if (thread.board != feed.selected_board) continue;
    // The ordinal counts threads within the selected board, and selected_thread is compared with
    // it rather than with the index i. If the board owns entries 3 and 5, selected_thread 1 marks
    // entry 5, shown as #2. It advances before the row check, so a board whose threads do not fit
    // is not reported as empty.
    const uint8_t k = ordinal++;
    if (row >= f.h - 2) continue;
    const bool selected = k == feed.selected_thread;
    const Style main = selected ? f.style(f.palette.header, true) : f.style(f.palette.text);
    put(f.win, row, 1, selected ? ">" : " ", main);
    std::array<char, 8> tag{};
    put(f.win, row, 3, format_fixed(tag, "#{}", k + 1).value_or("#?"), dim);
    // Titles start at column 8 and the message count at width minus 14, so the cut leaves a gap of
    // eight columns: at width 80 a title ends by column 57 and the count starts at 66.
    put(f.win, row, 8, fit_columns(thread.title.view(), f.w - 30), main);
    std::array<char, 16> msgs{};
    put(f.win, row, std::max(f.w - 14, 0), format_msgs_label(msgs, thread.post_count).value_or("?"),
        dim);
    ++row;
  }
  if (ordinal == 0) put(f.win, 2, 1, "No threads yet. Press n to create one.", dim);

  int o = ordinal == 0 ? 5 : row + 1;
  if (o < f.bottom) {
    hyphen_line(f.win, o, f.style(f.palette.accent));
    ++o;
    if (o < f.bottom) put(f.win, o, 1, "Enter:open  n:new thread  b:back", dim);
  }
}

void draw_board_list(const DebatesFrame& f) {
  const FeedState& feed = f.feed;
  const Style dim = f.style(f.palette.dim);
  put(f.win, 0, 1, "Boards", f.style(f.palette.text, true));
  if (feed.social_layout != 0) {
    const std::string_view layout = social_layout_name(feed.social_layout);
    put(f.win, 0, std::min(f.w - static_cast<int>(layout.size()) - 2, 8), layout,
        f.style(f.palette.header));
  }

  // Posts per board over every filled slot of the feed ring.
  std::array<uint32_t, kMaxBoards> posts{};
  for (size_t k = 0; k < feed.feed.count; ++k) {
    const uint8_t board = feed.feed.oldest(k).board;
    // Posts naming a board beyond the array are ignored. The lookup by b further down has no such
    // check and relies on board_count staying within kMaxBoards.
    if (board < kMaxBoards) ++posts[board];
  }

  int row = 2;
  for (size_t b = 0; b < feed.board_count && row < f.h - 2; ++b, ++row) {
    const bool selected = b == feed.selected_board;
    const Style main = selected ? f.style(f.palette.header, true) : f.style(f.palette.text);
    put(f.win, row, 1, selected ? ">" : " ", main);
    put(f.win, row, 3, feed.boards[b].name.view(), main);
    std::array<char, 16> threads{};
    put(f.win, row, 16,
        format_fixed(threads, "{} threads", feed.boards[b].thread_count).value_or("?"), dim);
    if (posts[b] > 0) {
      std::array<char, 16> msgs{};
      put(f.win, row, 30, format_msgs_label(msgs, posts[b]).value_or("?"), dim);
    }
  }

  // The help text goes below the hyphen line if that fits, else directly under the list. With
  // bottom 10, a list ending at row 7 puts the line on 8 and help on 9. With bottom 9 and row 8
  // there is no line and help takes row 8.
  int hint = row;
  if (hint + 1 < f.bottom) {
    hyphen_line(f.win, hint + 1, f.style(f.palette.accent));
    hint += 2;
  }
  if (hint >= f.bottom) return;
  put(f.win, hint, 1, "Enter:open  n:new  L:layout", dim);
  // Status begins at column 29, just past the help text. Without a connection or a stored identity
  // nothing is shown.
  if (feed.relay_connected) {
    const Style relay = f.style(f.palette.system);
    if (feed.relay_url.empty()) {
      put(f.win, hint, 29, "  vmrchan: connected", relay);
    } else {
      const std::string_view url = feed.relay_url.view();
      put(f.win, hint, 29, fit_columns(url, f.w - 32), relay);
    }
  } else if (feed.relay_identity.present) {
    put(f.win, hint, 29, "  Connecting...", dim);
  }
}

void draw_debates_view(const StateLock& held, const Window& win, const FeedState& feed) {
  // The post view takes over the whole window, so this returns before the fill and composer below.
  if (feed.view_level == kViewPosts) {
    render_social_feed(held, win, feed);
    return;
  }
  const bool composing = feed.social_composer.open;
  // Initialised by position: the three trailing ints must stay in the order width, height, bottom,
  // since a swap would still compile.
  const DebatesFrame f{win,         feed,         skin_palette(feed.social_layout),
                       win.width(), win.height(), win.height() - (composing ? 1 : 0)};
  win.fill(' ', f.style(f.palette.text));
  if (feed.view_level == kViewThreads) {
    draw_thread_list(f);
  } else {
    draw_board_list(f);
  }
  if (composing) render_feed_composer(win, feed);
}

}  // namespace

void draw_risk_row(const Window& win, int row, int action_col, std::string_view label,
                   double amount, uint8_t level) {
  put(win, row, 1, label, palette_style(Slot::Text));
  std::array<char, 16> text{};
  put(win, row, 12, format_float_4dp(text, amount).value_or("?"), palette_style(Slot::Text));
  constexpr std::array<std::string_view, 4> kLevels = {"LOW", "MED", "HIGH", "HIGH"};
  constexpr std::array<Slot, 4> kLevelSlots = {Slot::Connected, Slot::Warning, Slot::Offline,
                                               Slot::Offline};
  constexpr std::array<std::string_view, 4> kActions = {"Hold", "Monitor", "Diversify",
                                                        "Diversify"};
  // Masking keeps the index inside the four-entry tables for any byte. Level 3 repeats HIGH, and 4
  // wraps round to LOW.
  const size_t l = level & 3;
  put(win, row, 30, kLevels[l], palette_bold(kLevelSlots[l]));
  if (action_col >= 0 && action_col < win.width()) {
    put(win, row, action_col, kActions[l], palette_style(Slot::Dim));
  }
}

void draw_score_cell(const Window& win, int row, int col, uint8_t score) {
  const Slot slot = score >= 80 ? Slot::Connected : score >= 50 ? Slot::Warning : Slot::Dim;
  const Style style = palette_style(slot);
  // The wide form needs ten gauge columns plus up to three digits, so column 40 gets it from width
  // 55 up. Otherwise the score is written as text, such as 70/100.
  if (col + 14 < win.width()) {
    draw_gauge(win, row, col, 10, score,
               GaugeOptions{.show_percent = false,
                            .colour = palette_colour(slot),
                            .use_colour = true,
                            .mode = GaugeMode::Usage});
    std::array<char, 4> digits{};
    put(win, row, col + 10, format_u8(digits, score).value_or("?"), style);
    return;
  }
  std::array<char, 8> text{};
  put(win, row, col, format_fixed(text, "{}/100", score).value_or("?"), style);
}

void draw_ai_panel(const StateLock& held, const Window& win, const AppState& state, uint8_t mode) {
  // Only the low two bits count, so mode 4 shows the chat again and 3 reaches the default case.
  // The chat gets the window without the size check the other views share.
  switch (mode & 3) {
    case 0:
      draw_chat_panel(held, win, state);
      return;
    case 1:
      if (!too_small(win)) draw_risk_view(win, state);
      return;
    case 2:
      if (!too_small(win)) draw_scout_view(held, win, state);
      return;
    default:
      if (!too_small(win)) draw_debates_view(held, win, state.feed);
      return;
  }
}

}  // namespace vmr::tui
