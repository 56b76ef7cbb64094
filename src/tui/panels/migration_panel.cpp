/*
 * Draws the migration view into one window per call: an expired command hint is dropped, then
 * either the docs, the detail view or the list is drawn. The list and the detail view derive
 * status, token labels and paid-out share through the same helpers, so a pool reads alike in both.
 * The list writes the clamped cursor and first shown row back to the UI state, and the next draw
 * starts from them. The detail view changes no state; it takes its rows from a top-down counter
 * and stops once the window is full.
 */
#include "tui/panels/migration_panel.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>

#include "core/accounts/migration_account.hpp"
#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "core/known_tokens.hpp"
#include "core/saturating.hpp"
#include "tui/panels/migration_docs.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {
namespace {

using MigrationEntry = AddressedAccount<MigrationPool>;

enum class PoolStatus : uint8_t { Active, Paused, Ended };

// An end time of 0 or below means the pool has no end. The comparison is strict, so a pool whose
// end time equals `now` is still running.
bool ended_by_time(const MigrationPool& pool, int64_t now) {
  return pool.end_time > 0 && pool.end_time < now;
}

// Paused is tested first, so a pool that is both paused and past its end reads as Paused. Code
// that needs to know about the end itself calls ended_by_time, as the actions row does.
PoolStatus status_of(const MigrationPool& pool, int64_t now) {
  if (pool.paused != 0) return PoolStatus::Paused;
  return ended_by_time(pool, now) ? PoolStatus::Ended : PoolStatus::Active;
}

// A mint as the view names it: a known token's symbol and decimals, else the first six
// characters of its address and the decimals the pool recorded for it.
struct TokenLabel {
  std::array<char, kPubkeyBase58Max> text_buf{};
  // Views a literal, a known token's symbol or this object's own text_buf. In the last case a
  // copied label would still point into the original's buffer, so labels are filled in place and
  // handed on by pointer or reference.
  std::string_view text;
  uint8_t decimals = 0;
};

constexpr size_t kUnknownLabelChars = 6;

// A known token's decimals win over the recorded ones. With USDC recorded as 9 decimals the
// table's 6 is used, and 30,000,000 raw units show as 30.000000.
void fill_mint_label(TokenLabel& out, const Pubkey& mint, uint8_t recorded_decimals) {
  const std::string_view base58 = pubkey_to_base58(mint, out.text_buf);
  if (base58.empty()) {
    out.text = "?";
    out.decimals = recorded_decimals;
    return;
  }
  if (const auto known = find_known_token_by_mint(base58)) {
    out.text = known->symbol;
    out.decimals = known->decimals;
    return;
  }
  out.text = base58.substr(0, kUnknownLabelChars);
  out.decimals = recorded_decimals;
}

// A pool's migrated share of its deposit, as a gauge's percent.
double paid_out_pct(const MigrationPool& pool) {
  // The caller must rule out a zero deposit first, and both callers do. The casts keep the
  // division out of integers: 2 of 10 gives 20.0, where integer division would give 0. The result
  // passes 100 when more was migrated than deposited.
  return static_cast<double>(pool.total_migrated_new) /
         static_cast<double>(pool.total_deposited_new) * 100.0;
}

// ---- List ----

std::pair<std::string_view, PaletteSlot> list_status(PoolStatus status) {
  switch (status) {
    case PoolStatus::Paused:
      return {"Paused", PaletteSlot::Negative};
    case PoolStatus::Ended:
      return {"Ended", PaletteSlot::Dim};
    case PoolStatus::Active:
      // Active leaves the switch for the return below it, so the function returns a value on every
      // path.
      break;
  }
  return {"Active", PaletteSlot::Positive};
}

// Row 0 holds the title, row 2 the column heads, pools start at row 3, and the last row is kept
// for the position and the key hint.
void draw_migration_list(const Window& win, const AppState& state, UiState& ui, int64_t now) {
  const Style dim = palette_style(PaletteSlot::Dim);
  const Style text = palette_style(PaletteSlot::Text);
  const int width = win.width();
  const int height = win.height();
  const auto pools = state.migrations.used();
  const size_t n = pools.size();
  // Returning here also protects the cursor clamp below, where n - 1 would wrap around for an
  // empty list. The stored cursor and first row stay as they were.
  if (n == 0) {
    put(win, 1, 0, " No migration pools found on-chain", dim);
    put(win, 3, 0, " Token conversion with 13 migration types", dim);
    return;
  }

  size_t active = 0, paused = 0, ended = 0;
  // Counts every pool, not just the rows on screen, so the title's totals do not change while
  // scrolling.
  for (const MigrationEntry& entry : pools) {
    switch (status_of(entry.account, now)) {
      case PoolStatus::Active:
        ++active;
        break;
      case PoolStatus::Paused:
        ++paused;
        break;
      case PoolStatus::Ended:
        ++ended;
        break;
    }
  }
  std::array<char, 80> title_buf;
  const auto title = format_fixed(title_buf, " {} migrations  ({} active, {} paused, {} ended)", n,
                                  active, paused, ended);
  put(win, 0, 0, title ? *title : " ? migrations", text);

  put(win, 2, 0, " Pair", dim);
  put(win, 2, 16, "Type", dim);
  put(win, 2, 34, "Status", dim);
  put(win, 2, 44, "Migrated", dim);
  // The pool rows below repeat these three width tests. Change a threshold or a column in both
  // places, or heads and values no longer line up.
  if (width > 66) put(win, 2, 56, "Users", dim);
  if (width >= 75) put(win, 2, 64, "Txs", dim);
  if (width > 80) put(win, 2, 72, "Progress", dim);

  MigrationView& view = ui.migration_view;
  // The list may have become shorter since the cursor was set. The clamp can only lower the
  // cursor: 200 in a list of 10 becomes 9.
  const size_t cursor = std::min<size_t>(view.cursor, n - 1);
  // Four rows are not for pools: the three above the first pool and the bottom one. A height of 8
  // gives a page of 4; the max keeps a tiny window from turning negative and then huge in the
  // cast.
  const size_t page = static_cast<size_t>(std::max(height - 4, 0));
  size_t first = ui.migration_list_first;
  // Scrolls only as far as needed to show the cursor. With a page of 4 and first at 0, a cursor at
  // 7 moves first to 7 - 4 + 1 = 4, so pools 4 to 7 are shown; a cursor at 2 then pulls first back
  // to 2.
  if (cursor < first) first = cursor;
  if (cursor >= first + page) first = cursor - page + 1;
  view.cursor = static_cast<uint8_t>(cursor);
  ui.migration_list_first = static_cast<uint16_t>(first);

  const Style cursor_style = palette_style(PaletteSlot::AccentText, PaletteSlot::Accent);
  int row = 3;
  for (size_t i = first; i < n && row < height - 1; ++i, ++row) {
    const MigrationPool& pool = pools[i].account;
    const bool at_cursor = i == cursor;
    // The stripe follows the pool's index, not the screen row, so a pool keeps its background
    // while the list scrolls.
    const PaletteSlot row_bg =
        at_cursor ? PaletteSlot::Accent
                  : (i % 2 == 0 ? PaletteSlot::Background : PaletteSlot::SecondaryBackground);
    const Style row_style = at_cursor ? cursor_style : palette_style(PaletteSlot::Text, row_bg);
    if (at_cursor) put(win, row, 0, ">", cursor_style);

    TokenLabel old_label, new_label;
    fill_mint_label(old_label, pool.old_mint, pool.old_decimals);
    fill_mint_label(new_label, pool.new_mint, pool.new_decimals);
    // Two six-character labels and the separator take 13 characters. A pair of long symbols that
    // exceeds the buffer shows as "?".
    std::array<char, 20> pair_buf;
    const auto pair = format_fixed(pair_buf, "{}>{}", old_label.text, new_label.text);
    put(win, row, 1, pair ? *pair : "?", row_style);
    // Cut to 16 characters, the name ends at column 31 and stays clear of the status at column 34.
    put(win, row, 16, get_migration_type_name(pool).substr(0, 16), row_style);

    const auto [status_text, status_slot] = list_status(status_of(pool, now));
    // Under the cursor the status gives up its own colour for the selection style; elsewhere it
    // keeps it on the row's stripe.
    put(win, row, 34, status_text, at_cursor ? cursor_style : palette_style(status_slot, row_bg));

    std::array<char, kNumberTextSize> amount_buf;
    // This amount is in old tokens, scaled by the old mint's decimals, while the progress gauge
    // compares two totals of the new token.
    put(win, row, 44, format_amount(pool.total_migrated_old, old_label.decimals, amount_buf),
        row_style);
    // Shared by both counts: the users text is drawn before the buffer is filled again for the
    // transactions.
    std::array<char, 12> count_buf;
    if (width > 66) {
      const auto users = format_fixed(count_buf, "{}", pool.user_count);
      put(win, row, 56, users ? *users : "?", row_style);
    }
    if (width >= 75) {
      const auto txs = format_fixed(count_buf, "{}", pool.tx_count);
      put(win, row, 64, txs ? *txs : "?", row_style);
    }
    // Without a deposit the share would divide by zero, so the cell stays blank. The gauge takes
    // what is left of the row less two columns: 100 - 74 = 26 cells at 100 columns.
    if (width > 80 && pool.total_deposited_new != 0) {
      draw_gauge(win, row, 72, static_cast<uint16_t>(std::max(width - 74, 10)), paid_out_pct(pool),
                 {.show_percent = true, .mode = GaugeMode::Health});
    }
  }

  // The position appears only when some pools are off screen, and counts from 1: index 7 of 10
  // pools shows as 8/10.
  if (n > page) {
    std::array<char, 32> position_buf;
    if (const auto position = format_fixed(position_buf, " {}/{}", cursor + 1, n)) {
      put(win, height - 1, 0, *position, dim);
    }
  }
  // The hint is 29 characters long, so it starts at width - 29 and ends at the right edge. It
  // shares the bottom row with the position, which is on the left.
  if (width > 31) put(win, height - 1, width - 29, "j/k:Move Enter:Detail ?:Docs ", dim);
}

// ---- Detail ----

// The detail view's rows, top down; a row at or below the window's bottom is not drawn, and
// nothing after it either.
class DetailRows {
 public:
  explicit DetailRows(const Window& win) : win_(win) {}
  // The next row, or none once the window is full.
  std::optional<int> next() {
    if (row_ >= win_.height()) return std::nullopt;
    return row_++;
  }
  // Moves on without a bounds check. The counter may run past the bottom, which next() catches
  // because it compares with >=.
  void blank() { ++row_; }
  void skip(int rows) { row_ += rows; }
  // The row next() would hand out, without taking it. The progress block uses it to see whether
  // two rows are left before it draws either.
  int peek() const { return row_; }
  bool full() const { return row_ >= win_.height(); }

 private:
  Window win_;
  int row_ = 0;
};

// One composed text row at column 0; `fallback` when the text does not fit its buffer. False
// once the window is full.
bool detail_text(const Window& win, DetailRows& rows, const Result<std::string_view>& text,
                 std::string_view fallback, const Style& style) {
  const auto row = rows.next();
  if (!row) return false;
  put(win, *row, 0, text ? *text : fallback, style);
  return true;
}

// The parameter line of the pool's type, if it has one.
Result<std::string_view> parameter_line(std::span<char, 80> buf, const MigrationPool& pool) {
  // The slots of `params` mean different things per type: p[2] is a fee for type 2, a vesting time
  // for types 3 and 11, and a cap for types 7 and 12. A type without a case yields an error, which
  // the caller treats as no row at all.
  const auto& p = pool.params;
  switch (pool.migration_type) {
    case 1:
      return format_fixed(buf, " Ratio:   {}:{}", p[0], p[1]);
    case 2:
      return format_fixed(buf, " Ratio:   {}:{}  Fee: {} bps", p[0], p[1], p[2]);
    case 3:
    case 11:
      return format_vest_interval(buf, p[2], p[3]);
    case 4:
      return format_fixed(buf, " Bonus:   {} bps (decaying)", p[2]);
    case 6:
      return format_fixed(buf, " Ratios:  {}:{}, {}:{}", p[0], p[1], p[2], p[3]);
    case 7:
      return format_fixed(buf, " Cap:     {}", p[2]);
    case 9:
      return format_fixed(buf, " Wallet:  max {}", p[2]);
    case 10:
      return format_fixed(buf, " Bonus:   {} bps  Vest: {}s  Int: {}s", p[2], p[3], p[4]);
    case 12:
      return format_fixed(buf, " Rate:    {}/SOL  Cap: {}", p[0], p[2]);
    default:
      return fail(Error::InvalidArgument);
  }
}

// Draws section by section from the top and returns at the first required row that no longer fits.
// Optional rows that are left out take no space, so everything after them moves up.
void draw_migration_detail(const Window& win, const AppState& state, const MigrationView& view,
                           int64_t now) {
  const Style dim = palette_style(PaletteSlot::Dim);
  const Style text = palette_style(PaletteSlot::Text);
  const int width = win.width();
  const MigrationEntry* found = nullptr;
  // The selection is kept as an address, not an index, so it still means the same pool when
  // entries move. A pool that is gone leaves `found` null.
  for (const MigrationEntry& entry : state.migrations.used()) {
    if (entry.address == view.selected_address) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    put(win, 1, 0, " Migration not found. Press Esc to go back.", dim);
    return;
  }
  const MigrationPool& pool = found->account;
  DetailRows rows(win);

  // Labels and values.
  std::array<char, kPubkeyBase58Max> key_buf;
  auto labelled = [&](std::string_view label, std::string_view value) {
    const auto row = rows.next();
    if (!row) return;
    put(win, *row, 0, label, dim);
    put(win, *row, 10, value, text);
  };
  // The returned text may lie in key_buf, which each call overwrites, so a key has to be drawn
  // before the next one is converted.
  auto key_text = [&](const Pubkey& key) {
    const std::string_view s = pubkey_to_base58(key, key_buf);
    return s.empty() ? std::string_view("?") : s;
  };
  labelled(" Address: ", key_text(found->address));
  if (win.height() > 1) labelled(" Auth:    ", key_text(pool.authority));
  if (const auto name = migration_pool_name(pool); !name.empty()) labelled(" Name:    ", name);
  if (const auto desc = migration_pool_description(pool); !desc.empty()) {
    labelled(" Desc:    ", desc);
  }

  // Type, flags, parameters, status.
  rows.blank();
  std::array<char, 80> line_buf;
  if (!detail_text(win, rows,
                   format_fixed(line_buf, " Type:    [{}] {}", pool.migration_type,
                                get_migration_type_name(pool)),
                   " Type: ?", text)) {
    return;
  }
  auto row = rows.next();
  if (!row) return;
  std::array<char, kMigrationFlagsTextMax + 1> flags_buf;
  put(win, *row, 0, " Flags:   ", dim);
  put(win, *row, 10, format_migration_flags(pool, flags_buf), text);
  // line_buf can be reused because the type row is already drawn. Inside the branch the text is
  // known to be valid, so the empty fallback is never shown.
  if (const auto params = parameter_line(line_buf, pool)) {
    if (!detail_text(win, rows, params, {}, text)) return;
  }
  const PoolStatus status = status_of(pool, now);
  if (!(row = rows.next())) return;
  put(win, *row, 0, " Status:  ", dim);
  switch (status) {
    case PoolStatus::Paused:
      put(win, *row, 10, "PAUSED", palette_bold(PaletteSlot::Negative));
      break;
    case PoolStatus::Ended:
      put(win, *row, 10, "ENDED", palette_bold(PaletteSlot::Dim));
      break;
    case PoolStatus::Active:
      put(win, *row, 10, "ACTIVE", palette_bold(PaletteSlot::Positive));
      break;
  }
  rows.blank();

  // Tokens.
  TokenLabel old_label, new_label;
  fill_mint_label(old_label, pool.old_mint, pool.old_decimals);
  fill_mint_label(new_label, pool.new_mint, pool.new_decimals);
  if (!(row = rows.next())) return;
  put(win, *row, 0, " Tokens", palette_bold(PaletteSlot::Text));
  // The tuples hold pointers because a copied TokenLabel could keep viewing the buffer of the
  // label it came from. Each token takes two rows, the label and then the full mint address.
  for (const auto& [label, token, mint] : {std::tuple{"   Old: ", &old_label, &pool.old_mint},
                                           std::tuple{"   New: ", &new_label, &pool.new_mint}}) {
    if (!(row = rows.next())) return;
    put(win, *row, 0, label, dim);
    put(win, *row, 8, token->text, text);
    if (!(row = rows.next())) return;
    put(win, *row, 0, "         ", dim);
    put(win, *row, 9, key_text(*mint), dim);
  }
  rows.blank();

  // Statistics.
  if (!(row = rows.next())) return;
  put(win, *row, 0, " Statistics", palette_bold(PaletteSlot::Text));
  std::array<char, 64> stat_buf;
  // Payouts can exceed the recorded deposit. Saturating stops at 0 there, where plain unsigned
  // subtraction would wrap to a huge amount.
  const uint64_t remaining = saturating_sub(pool.total_deposited_new, pool.total_migrated_new);
  const struct {
    std::string_view label;
    uint64_t amount;
    const TokenLabel* token;
  } amounts[] = {{"   Old In:     ", pool.total_migrated_old, &old_label},
                 {"   New Out:    ", pool.total_migrated_new, &new_label},
                 {"   Deposited:  ", pool.total_deposited_new, &new_label},
                 {"   Remaining:  ", remaining, &new_label}};
  for (const auto& a : amounts) {
    if (!detail_text(win, rows,
                     format_fixed(stat_buf, "{}{:.6f} {}", a.label,
                                  human_amount(a.amount, a.token->decimals), a.token->text),
                     "   ?", text)) {
      return;
    }
  }
  // The test for zero comes first, so a pool without fees uses no row and does not end the
  // drawing. Fees are scaled by the new token's decimals.
  if (pool.fees_collected != 0 &&
      !detail_text(win, rows,
                   format_fixed(stat_buf, "   Fees:       {:.6f}",
                                human_amount(pool.fees_collected, new_label.decimals)),
                   "   ?", text)) {
    return;
  }
  std::array<char, 48> users_buf;
  if (!detail_text(win, rows,
                   format_fixed(users_buf, "   Users: {}  Txs: {}", pool.user_count, pool.tx_count),
                   "   ?", text)) {
    return;
  }
  rows.blank();

  // Referral settings.
  if ((pool.flags & kMigFlagRef) != 0 && pool.referral_bps != 0) {
    if (!(row = rows.next())) return;
    put(win, *row, 0, " Referral", palette_bold(PaletteSlot::Text));
    if (!detail_text(win, rows,
                     format_fixed(stat_buf, "   Fee:    {} bps ({:.2f}%)", pool.referral_bps,
                                  pool.referral_bps / 100.0),
                     "   ?", text) ||
        !detail_text(win, rows, format_fixed(stat_buf, "   Levels: {}", pool.referral_levels),
                     "   ?", text)) {
      return;
    }
    // The decays of levels 1, 2 and 3 are the bytes at 507, 508 and 509.
    if (pool.referral_levels >= 2 &&
        !detail_text(win, rows,
                     format_fixed(stat_buf, "   Decay:  {}%/{}%/{}%", pool.l2_decay, pool.l3_decay,
                                  pool.byte_509),
                     "   ?", text)) {
      return;
    }
    rows.blank();
  }

  // Progress.
  if (pool.total_deposited_new != 0 && rows.peek() + 1 < win.height()) {
    const int label_row = rows.peek();
    put(win, label_row, 0, " Progress", palette_bold(PaletteSlot::Text));
    draw_gauge(win, label_row + 1, 3, static_cast<uint16_t>(std::min(std::max(width - 6, 0), 30)),
               paid_out_pct(pool), {.show_percent = true, .mode = GaugeMode::Health});
    // Accounts for the heading, the gauge and a blank row, none of which were taken through
    // next().
    rows.skip(3);
  }

  // Actions.
  if (!(row = rows.next())) return;
  const Style key = palette_bold(PaletteSlot::Text);
  const bool paused = pool.paused != 0;
  put(win, *row, 0, " Actions: ", dim);
  put(win, *row, 10, "[d]", key);
  put(win, *row, 13, " Deposit  ", dim);
  put(win, *row, 23, "[p]", key);
  put(win, *row, 26, paused ? " Unpause  " : " Pause  ", dim);
  // Asks for the end time and not the status, because a paused pool past its end has the status
  // Paused and must still offer Close.
  if (ended_by_time(pool, now)) {
    // " Unpause  " is two characters longer than " Pause  ", so the close key moves from column 34
    // to 36.
    const int shift = paused ? 2 : 0;
    put(win, *row, 34 + shift, "[x]", key);
    put(win, *row, 37 + shift, " Close", dim);
  }

  // The command hint of the last action key.
  if (!view.command_hint.empty()) {
    rows.blank();
    if (!(row = rows.next())) return;
    const Style info = palette_style(PaletteSlot::Info);
    put(win, *row, 0, " > ", info);
    put(win, *row, 3, view.command_hint.view(), info);
  }

  if (!(row = rows.next())) return;
  put(win, *row, 0, " [Esc/b] Back to list  [?] Docs", dim);
}

}  // namespace

Result<std::string_view> format_vest_interval(std::span<char, 80> buffer, uint64_t vest_seconds,
                                              uint64_t interval_seconds) {
  // Two 20-digit values, the longest a uint64_t can have, give 64 characters and still fit the
  // 80-byte buffer.
  return format_fixed(buffer, " Vest:    {}s  Interval: {}s", vest_seconds, interval_seconds);
}

// The unnamed lock parameter is not used in the body; it makes the caller show a StateLock before
// the state is read.
void draw_migration_panel(const StateLock&, const Window& win, const AppState& state, UiState& ui) {
  MigrationView& view = ui.migration_view;
  // Read once per draw, so the hint's age and each pool's status are judged at the same moment.
  // Going through the state's clock lets tests fix the time.
  const int64_t now = state.seams.now_unix_seconds();
  // Runs before the choice of view, so a hint also expires behind the list or the docs. At an age
  // of 8 seconds it stays, at 9 it is cleared.
  if (!view.command_hint.empty() && now - view.command_hint_time >= kMigrationHintSeconds) {
    view.command_hint.clear();
  }
  if (view.docs_open) {
    draw_migration_docs(win, view);
  } else if (view.selected) {
    draw_migration_detail(win, state, view, now);
  } else {
    draw_migration_list(win, state, ui, now);
  }
}

}  // namespace vmr::tui
