/*
 * Draws the DeFi panel by picking one view per sub-tab; governance, concentrated liquidity,
 * lotteries and virtual pools are drawn here, the others by their own panels. The views here read
 * the loaded accounts from the state and change nothing in it, relying on the lock the caller
 * holds for the whole draw. Each prints a short notice and returns when it has no data, else a
 * title, column headings at fixed columns and as many rows as the height allows. Wider windows add
 * bars, gauges and labels, so the width checks belong to the column numbers beside them. Numbers
 * are formatted into small stack buffers, and a failed format shows a "?" text instead.
 */
#include "tui/panels/defi_panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "core/saturating.hpp"
#include "protocol/lottery/reports.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/advisor/scans.hpp"
#include "tui/panels/farms_ml_panels.hpp"
#include "tui/panels/migration_panel.hpp"
#include "tui/panels/orderbook_view.hpp"
#include "tui/state/mint_label.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

constexpr size_t kAddressChars = 12;  // of a key shown in a row

// Normal text on the background, or on the alternate background for odd rows.
Style striped_style(size_t index) {
  return palette_style(PaletteSlot::Text,
                       index % 2 == 0 ? PaletteSlot::Background : PaletteSlot::SecondaryBackground);
}

// ---- Governance ----

PaletteSlot proposal_status_slot(std::optional<ProposalStatus> status) {
  if (!status) return PaletteSlot::Dim;
  switch (*status) {
    case ProposalStatus::Voting:
      return PaletteSlot::Info;
    case ProposalStatus::Passed:
      return PaletteSlot::Positive;
    case ProposalStatus::Rejected:
      return PaletteSlot::Negative;
    case ProposalStatus::Executed:
      return PaletteSlot::Highlight;
    case ProposalStatus::Cancelled:
      break;
  }
  return PaletteSlot::Dim;
}

// Lists the proposals from row 3, each on one row, or on two when it is still in voting and a
// quorum gauge fits below it. Because of this `row` is carried along separately and cannot be
// computed from the index.
void draw_gov_view(const Window& win, const AppState& state) {
  const Style dim = palette_style(PaletteSlot::Dim);
  const int width = win.width();
  const int height = win.height();
  const auto proposals = state.proposals.used();
  const size_t n = proposals.size();
  if (n == 0) {
    put(win, 1, 0, " No proposals found on-chain", dim);
    put(win, 3, 0, " Proposals require LP tokens (0.1% min)", dim);
    put(win, 4, 0, " Types: Fee, Amp, Admin Fee, Pause, Authority", dim);
    return;
  }
  std::array<char, 64> title_buf;
  const auto title = format_fixed(title_buf, " {} proposal(s)", n);
  put(win, 0, 0, title ? *title : " ? proposals", palette_style(PaletteSlot::Text));
  put(win, 2, 0, " Type", dim);
  put(win, 2, 14, "Value", dim);
  put(win, 2, 24, "Status", dim);
  put(win, 2, 36, "Votes", dim);

  // The height is clamped at 0 before the cast; a negative value turned into size_t would become
  // huge and remove the limit.
  const size_t shown = std::min(n, static_cast<size_t>(std::max(height - 4, 0)));
  // The bar starts at column 36 and leaves the last column free: width 50 gives 13 cells, and from
  // width 57 on it stays at 20.
  const uint16_t bar_width = static_cast<uint16_t>(width <= 44 ? 8 : std::min(width - 37, 20));
  int row = 3;
  for (size_t i = 0; i < shown; ++i) {
    const GovProposal& proposal = proposals[i].account;
    const Style row_style = striped_style(i);
    const auto type = proposal_type_of(proposal);
    const auto status = proposal_status_of(proposal);
    put(win, row, 0, " ", row_style);
    put(win, row, 1, type ? proposal_type_name(*type) : "Unknown", row_style);
    std::array<char, 16> value_buf;
    const auto value = format_fixed(value_buf, "{}", proposal.value);
    put(win, row, 14, value ? *value : "?", row_style);
    put(win, row, 24, status ? proposal_status_name(*status) : "Unknown",
        palette_style(proposal_status_slot(status)));

    const double pct = proposal_vote_pct(proposal);
    draw_ratio_bar(win, row, 36, bar_width, pct, 100.0 - pct, palette_colour(PaletteSlot::Positive),
                   palette_colour(PaletteSlot::Negative));
    // The longest label, " 100%", takes 5 columns after the bar, and 36 + 5 gives the 41. A bar
    // that still grows with the window never leaves that room, so the label appears from width 62
    // on, when the bar is held at 20.
    if (bar_width + 41 < width) {
      std::array<char, 8> pct_buf;
      if (const auto label = format_fixed(pct_buf, " {:.0f}%", pct)) {
        put(win, row, 36 + bar_width, *label, palette_style(PaletteSlot::Positive));
      }
    }

    // An absent status compares unequal to Voting, so it gets no gauge. The height check keeps the
    // gauge off the window's last row, and width 21 guarantees it at least 21 - 13 = 8 cells.
    if (status == ProposalStatus::Voting && row + 1 < height - 1 && width >= 21) {
      put(win, row + 1, 0, "  Quorum:", dim);
      // The gauge is scaled so that a quorum value of 10 percent fills it: 4 shows as 40, and 15
      // is held at 100.
      const double quorum = std::min(proposal_quorum_pct(proposal) * 10.0, 100.0);
      draw_gauge(win, row + 1, 11, static_cast<uint16_t>(std::min(std::max(width - 13, 0), 12)),
                 quorum, {.show_percent = true, .mode = GaugeMode::Health});
      row += 2;
    } else {
      row += 1;
    }
  }
}

// ---- Concentrated liquidity ----

const ClPool* find_cl_pool(const AppState& state, const Pubkey& address) {
  for (const auto& entry : state.cl_pools.used()) {
    if (entry.address == address) return &entry.account;
  }
  return nullptr;
}

// Where the position's range lies within its pool's own range, as cells of a bar `cells` wide.
void draw_range_bar(const Window& win, int row, int cells, const ClPosition& position,
                    const ClPool& pool, bool in_range) {
  const double span = static_cast<double>(pool.tick_upper) - pool.tick_lower;
  const auto cell_of = [&](int tick) {
    const double share = std::clamp((tick - pool.tick_lower) / span, 0.0, 1.0);
    return static_cast<int>(share * cells);
  };
  const int lo = std::max(position.tick_lower, pool.tick_lower);
  const int hi = std::min(position.tick_upper, pool.tick_upper);
  // A range at or past the pool's top still fills its last cell.
  const int start = std::min(cell_of(lo), cells - 1);
  // At least one cell is filled, even for a range too narrow to reach the next cell or one lying
  // wholly below the pool's range, where both ends clamp to cell 0.
  const int end = std::max(start + 1, cell_of(hi));
  const Style filled = palette_style(in_range ? PaletteSlot::Positive : PaletteSlot::Dim);
  const Style empty = palette_style(PaletteSlot::SecondBorder);
  for (int k = 0; k < cells; ++k) {
    const bool on = k >= start && k < end;
    win.set(row, 63 + k, on ? kBarFilledGlyph : kBarEmptyGlyph, on ? filled : empty);
  }
}

// Stacks two tables, pools above and positions below. `base` is the first row after the pool rows,
// or 0 without pools, and the rows of the position table are counted from it.
void draw_cl_view(const Window& win, const AppState& state) {
  const Style dim = palette_style(PaletteSlot::Dim);
  const Style text = palette_style(PaletteSlot::Text);
  const int width = win.width();
  const int height = win.height();
  const auto pools = state.cl_pools.used();
  const auto positions = state.cl_positions.used();
  if (pools.empty() && positions.empty()) {
    put(win, 1, 0, " No CL pools found on-chain", dim);
    put(win, 3, 0, " Liquidity in tick ranges; 5-min protection against JIT liquidity", dim);
    return;
  }
  std::array<char, kPubkeyBase58Max> key_buf;
  std::array<char, 20> number_buf;
  int base = 0;
  if (!pools.empty()) {
    std::array<char, 48> title_buf;
    const auto title = format_fixed(title_buf, " {} CL pool(s)", pools.size());
    put(win, 0, 0, title ? *title : " ? CL pools", text);
    put(win, 2, 0, " Pool", dim);
    put(win, 2, 16, "Tick", dim);
    put(win, 2, 28, "Liquidity", dim);
    put(win, 2, 46, "Price", dim);
    // Pools get half of the rows left after 9 for titles, headings and spacing, so that positions
    // keep some space. At height 20 up to 5 pools show, `base` becomes 8, and positions fill rows
    // 12 to 18. Heights below 10 are handled first to keep a negative number out of the cast.
    const size_t shown =
        height < 10 ? 0 : std::min(pools.size(), static_cast<size_t>((height - 9) / 2));
    for (size_t i = 0; i < shown; ++i) {
      const ClPool& pool = pools[i].account;
      const int row = 3 + static_cast<int>(i);
      put(win, row, 0, " ", text);
      put(win, row, 1, pubkey_prefix(pool.base_pool, key_buf, kAddressChars), text);
      // `number_buf` is shared by the numbers of a row, so each text has to be put on the window
      // before the next one is formatted.
      const auto tick = format_fixed(std::span(number_buf).first<12>(), "{}", pool.current_tick);
      put(win, row, 16, tick ? *tick : "?", text);
      const auto liquidity = format_fixed(number_buf, "{}", pool.liquidity);
      put(win, row, 28, liquidity ? *liquidity : "?", text);
      // The stored root is scaled by 1e12 and the price is its square: 2e12 becomes 2.0 and shows
      // as 4.000000.
      const double root = static_cast<double>(pool.sqrt_price) / 1e12;
      const auto price = format_fixed(std::span(number_buf).first<16>(), "{:.6f}", root * root);
      put(win, row, 46, price ? *price : "?", text);
    }
    base = 3 + static_cast<int>(shown);
  }
  if (positions.empty()) return;

  std::array<char, 48> title_buf;
  const auto title = format_fixed(title_buf, " {} position(s)", positions.size());
  put(win, base + 1, 0, title ? *title : " ? positions", text);
  put(win, base + 3, 0, " Owner", dim);
  put(win, base + 3, 16, "Range", dim);
  put(win, base + 3, 32, "Liquidity", dim);
  put(win, base + 3, 48, "Fees Owed", dim);
  // The rows start at base + 4, and allowing height - (base + 5) of them leaves the window's last
  // row free.
  const size_t shown =
      height <= base + 5 ? 0 : std::min(positions.size(), static_cast<size_t>(height - (base + 5)));
  for (size_t j = 0; j < shown; ++j) {
    const ClPosition& position = positions[j].account;
    const int row = base + 4 + static_cast<int>(j);
    put(win, row, 0, " ", text);
    put(win, row, 1, pubkey_prefix(position.owner, key_buf, kAddressChars), text);
    const auto range =
        format_fixed(number_buf, "[{},{}]", position.tick_lower, position.tick_upper);
    put(win, row, 16, range ? *range : "?", text);
    const auto liquidity = format_fixed(number_buf, "{}", position.liquidity);
    put(win, row, 32, liquidity ? *liquidity : "?", text);
    // Saturating, since a wrapped sum could come out small or even 0 and lose the colour that
    // marks fees as owed.
    const uint64_t fees = saturating_add(position.tokens_owed_0, position.tokens_owed_1);
    const auto fees_text = format_fixed(number_buf, "{}", fees);
    put(win, row, 48, fees_text ? *fees_text : "?",
        fees != 0 ? palette_style(PaletteSlot::Positive) : text);

    // The range mark takes columns 58 to 61. A narrower window, or a position whose pool was not
    // found, keeps the row without mark and bar.
    if (width < 63) continue;
    const ClPool* pool = find_cl_pool(state, position.cl_pool);
    if (pool == nullptr) continue;
    const bool in_range =
        position.tick_lower <= pool->current_tick && pool->current_tick <= position.tick_upper;
    if (in_range) {
      Style in = palette_style(PaletteSlot::Positive);
      in.bold = true;
      put(win, row, 58, " IN ", in);
    } else {
      put(win, row, 58, " OUT", dim);
    }
    // The bar starts at column 63 and leaves the last column free: width 77 gives 13 cells, and
    // wider windows stay at 14.
    const int cells = width < 64 ? 0 : std::min(width - 64, 14);
    if (width >= 77 && pool->tick_upper > pool->tick_lower && cells >= 3) {
      draw_range_bar(win, row, cells, position, *pool, in_range);
    }
  }
}

// ---- Lotteries ----

void draw_lottery_view(const Window& win, const AppState& state) {
  const Style dim = palette_style(PaletteSlot::Dim);
  const Style text = palette_style(PaletteSlot::Text);
  const int width = win.width();
  const int height = win.height();
  const auto lotteries = state.lotteries.used();
  const size_t n = lotteries.size();
  if (n == 0) {
    put(win, 1, 0, " No lotteries found on-chain", dim);
    put(win, 3, 0, " LP-based lottery with on-chain randomness", dim);
    return;
  }
  const int64_t now = state.seams.now_unix_seconds();
  size_t active = 0, drawn = 0;
  for (const auto& entry : lotteries) {
    if (is_lottery_open(entry.account, now)) ++active;
    if (entry.account.drawn) ++drawn;
  }
  std::array<char, 64> title_buf;
  const auto title =
      format_fixed(title_buf, " {} lottery(ies)  ({} active, {} drawn)", n, active, drawn);
  put(win, 0, 0, title ? *title : " ? lotteries", text);
  put(win, 2, 0, " Pool", dim);
  put(win, 2, 15, "Price", dim);
  put(win, 2, 27, "Tickets", dim);
  put(win, 2, 37, "LP Locked", dim);
  put(win, 2, 52, "Status", dim);
  if (width > 66) put(win, 2, 62, "Time", dim);

  const size_t shown = std::min(n, static_cast<size_t>(std::max(height - 5, 0)));
  std::array<char, kPubkeyBase58Max> key_buf;
  std::array<char, kNumberTextSize> amount_buf;
  for (size_t i = 0; i < shown; ++i) {
    const LotteryAccountExt& lottery = lotteries[i].account;
    const int row = 3 + static_cast<int>(i);
    put(win, row, 1, pubkey_prefix(lottery.pool, key_buf, kAddressChars), text);
    put(win, row, 15, format_amount(lottery.ticket_price, 9, amount_buf), text);
    std::array<char, 16> tickets_buf;
    const auto tickets = format_fixed(tickets_buf, "{}", lottery.total_tickets);
    put(win, row, 27, tickets ? *tickets : "?", text);
    put(win, row, 37, format_amount(lottery.total_lp_locked, 9, amount_buf), text);

    // The order matters: the later states are tested first, so a lottery with both flags set shows
    // as claimed, and one already drawn does not fall through to "Ended".
    if (lottery.claimed) {
      put(win, row, 52, "Claimed", dim);
    } else if (lottery.drawn) {
      put(win, row, 52, "Drawn", palette_style(PaletteSlot::Highlight));
    } else if (is_lottery_ended(lottery, state.seams.now_unix_seconds())) {
      put(win, row, 52, "Ended", palette_style(PaletteSlot::Warning));
    } else {
      put(win, row, 52, "Active", palette_style(PaletteSlot::Positive));
    }

    if (width <= 66 || !is_lottery_open(lottery, state.seams.now_unix_seconds()) || lottery.drawn ||
        lottery.end_time <= 0) {
      continue;
    }
    constexpr int64_t kDay = 86'400, kHour = 3'600, kMinute = 60;
    constexpr int64_t kGaugeWindow = 3 * kDay;
    const int64_t remaining = std::max<int64_t>(lottery.end_time - now, 0);
    std::array<char, 16> time_buf;
    // The comparisons are strict and the divisions round down: 90,000 seconds show as "1d",
    // exactly 86,400 as "24h", 3,600 as "60m", and anything under a minute as "0m".
    const auto time = remaining > kDay    ? format_fixed(time_buf, "{}d", remaining / kDay)
                      : remaining > kHour ? format_fixed(time_buf, "{}h", remaining / kHour)
                                          : format_fixed(time_buf, "{}m", remaining / kMinute);
    put(win, row, 62, time ? *time : "?", palette_style(PaletteSlot::Info));
    if (width > 78) {
      // The gauge fills over the last three days before the end. With one day left it stands at
      // 2/3, about 67 percent; with more than three days left the clamp keeps it at 0.
      const double passed =
          static_cast<double>(std::max<int64_t>(kGaugeWindow - remaining, 0)) / kGaugeWindow;
      // Ten cells from column 68 end at 77, so the width check above leaves at least one column
      // free.
      draw_gauge(win, row, 68, 10, passed * 100.0, {.mode = GaugeMode::Health});
    }
  }
}

// ---- Virtual pools ----

void draw_vpool_view(const Window& win, const AppState& state) {
  const Style dim = palette_style(PaletteSlot::Dim);
  const Style text = palette_style(PaletteSlot::Text);
  const int width = win.width();
  const int height = win.height();
  const VirtualPools& vpools = state.vpools;
  if (!vpools.loaded) {
    put(win, 0, 0, " No virtual pool global state found", dim);
    return;
  }
  std::array<char, 80> line_buf;
  const auto counts =
      format_fixed(line_buf, " Slots: {}  Active: {}  Graduated: {}", vpools.global.total_slots,
                   vpools.global.active_pools, vpools.global.graduated_pools);
  put(win, 0, 0, counts ? *counts : " VPool stats: ?", text);
  const auto totals = format_fixed(line_buf, " Fees: {:.4f} SOL  Volume: {:.4f} SOL",
                                   lamports_in_sol(vpools.global.fee_balance),
                                   lamports_in_sol(vpools.global.total_volume));
  put(win, 1, 0, totals ? *totals : " Fees/Volume: ?", text);

  // The stored count comes from the loaded data, so it is capped at kVpoolSlots before it bounds
  // the loop over the slots.
  const uint32_t count = std::min<uint32_t>(vpools.slot_count, kVpoolSlots);
  if (count == 0) {
    put(win, 3, 0, " No active virtual pools", dim);
    return;
  }
  put(win, 3, 0, " Token", dim);
  put(win, 3, 12, "Price", dim);
  put(win, 3, 24, "Raised", dim);
  put(win, 3, 40, "Status", dim);
  put(win, 3, 52, "Progress", dim);

  const uint32_t visited =
      std::min<uint32_t>(count, static_cast<uint32_t>(std::max(height - 5, 0)));
  const uint16_t gauge_width = static_cast<uint16_t>(width <= 54 ? 8 : std::min(width - 53, 20));
  // `i` walks the slots while `k` counts the rows drawn, so absent slots leave no gap and the
  // stripes keep alternating. As `k` never runs ahead of `i`, the lowest possible row is height -
  // 2.
  size_t k = 0;
  for (uint32_t i = 0; i < visited; ++i) {
    if (!vpools.slots[i].present) continue;
    const VpoolSlot& slot = vpools.slots[i].slot;
    const int row = 4 + static_cast<int>(k);
    const Style row_style = striped_style(k);
    ++k;
    put(win, row, 0, " ", row_style);
    const std::string_view symbol = get_vpool_slot_symbol(slot);
    put(win, row, 1, symbol.empty() ? "(unnamed)" : symbol, row_style);
    std::array<char, 16> cell_buf;
    // The price grows linearly with the tokens sold. A base of 1,000, a slope of 500 and 2e9
    // tokens sold give 1,000 + 1,000 = 2,000, which divided by 1e9 shows as 0.000002. The product
    // is made in double because an integer product of two large values could overflow.
    const double price =
        (static_cast<double>(slot.base_price) +
         static_cast<double>(slot.tokens_sold) * static_cast<double>(slot.slope) / 1e9) /
        1e9;
    const auto price_text = format_fixed(cell_buf, "{:.6f}", price);
    put(win, row, 12, price_text ? *price_text : "?", row_style);
    const double raised = lamports_in_sol(slot.sol_raised);
    const auto raised_text = format_fixed(cell_buf, "{:.2f} SOL", raised);
    put(win, row, 24, raised_text ? *raised_text : "?", row_style);
    // Any status other than Graduated is shown as bonding, including values the enum does not
    // name.
    if (slot.status == static_cast<uint8_t>(VpoolStatus::Graduated)) {
      put(win, row, 40, "Grad", palette_style(PaletteSlot::Positive));
    } else {
      put(win, row, 40, "Bond", palette_style(PaletteSlot::Info));
    }
    draw_gauge(win, row, 52, gauge_width, compute_vpool_progress_pct(slot),
               {.show_percent = true, .mode = GaugeMode::Health});
    if (width > 75) {
      const double target = lamports_in_sol(compute_vpool_graduation_target(slot));
      std::array<char, 20> target_buf;
      if (const auto label = format_fixed(target_buf, "{:.0f}/{:.0f}", raised, target)) {
        // One blank column separates the label from the gauge, which starts at 52. `raised` is in
        // SOL like the target, so the two numbers can be compared directly.
        put(win, row, 53 + gauge_width, *label, dim);
      }
    }
  }
}

}  // namespace

// At the end second itself the lottery is already closed. The lottery view uses this for its
// active count and for deciding which rows show the time left.
bool is_lottery_open(const LotteryAccountExt& lottery, int64_t now) {
  return !lottery.drawn && now < lottery.end_time;
}

void draw_defi_panel(const StateLock& held, const Window& win, const AppState& state, uint8_t tab,
                     UiState& ui) {
  // The mask leaves 0 to 7, and each of these has a case, so no default is needed: tab 9 draws
  // governance like tab 1. A ninth view would need a wider mask as well as a new case.
  switch (tab & 7) {
    case 0:
      draw_farms_panel(held, win, state);
      break;
    case 1:
      draw_gov_view(win, state);
      break;
    case 2:
      draw_brain_panel(held, win, state);
      break;
    case 3:
      draw_orderbook_view(held, win, state);
      break;
    case 4:
      draw_cl_view(win, state);
      break;
    case 5:
      draw_lottery_view(win, state);
      break;
    case 6:
      draw_vpool_view(win, state);
      break;
    case 7:
      // The one view that is handed the mutable UI state; the others get just the window and the
      // constant state.
      draw_migration_panel(held, win, state, ui);
      break;
  }
}

}  // namespace vmr::tui
