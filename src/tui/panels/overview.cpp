/*
 * Renders application state as rows of styled text cells, one public function per panel. Stats and
 * Pools read pools through a PoolsByTvl view fetched with the caller's StateLock, while Events
 * walks the log ring backwards. Each panel is laid out top down, and sections or columns that do
 * not fit are left out. Numbers are formatted into small stack buffers that are reused, so a text
 * must be drawn before the next one is formatted. Only the Pools panel writes state back: it
 * corrects the selection and scroll offset before drawing.
 */
#include "tui/panels/overview.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/fixed_format.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

bool pool_is_stable(const PoolInfo& info) { return info.pool.amp >= 2; }
bool pool_is_empty(const PoolInfo& info) {
  return info.pool.balance0 == 0 && info.pool.balance1 == 0;
}

// ---- Stats

// The Top TVL chart's bars: the first five pools that hold anything.
void draw_stats_top_tvl(const Window& win, int row, const PoolsByTvl& pools) {
  std::array<std::array<char, kPairLabelSize>, 5> labels{};
  std::array<BarChartItem, 5> bars{};
  size_t count = 0;
  // The cut to five comes before the empty test, so an empty pool among them shortens the chart
  // and no later pool takes its place.
  for (const PoolInfo& info : pools.first(5)) {
    if (pool_is_empty(info)) continue;
    bars[count] = {
        .label = pool_pair_label(info, labels[count]),
        .value = info.tvl,
        .colour = palette_colour(pool_is_stable(info) ? Slot::StablePool : Slot::VolatilePool),
        .has_colour = true};
    ++count;
  }
  if (count == 0) return;
  draw_bar_chart(win, row, static_cast<uint16_t>(win.width() - 2), std::span(bars.data(), count),
                 10, BarChartOptions{});
}

// ---- Pools

struct PoolColumn {
  std::string_view header;
  int col;
  int min_width;  // the column shows on windows at least this wide
};

// Minimum widths rise from left to right, so a narrowing window loses columns from the right: at
// 30 columns Fee, which needs 31, is gone and only Pair and TVL remain.
constexpr std::array<PoolColumn, 8> kPoolColumns = {{{"Pair", 1, 0},
                                                     {"TVL", 13, 21},
                                                     {"Fee", 25, 31},
                                                     {"Type", 33, 38},
                                                     {"Amp", 40, 46},
                                                     {"Bal 0", 48, 58},
                                                     {"Bal 1", 62, 72},
                                                     {"24h", 76, 84}}};
// The values index kPoolColumns, so both must keep the same order.
enum PoolColumnIndex { kPair, kTvl, kFee, kType, kAmp, kBalance0, kBalance1, kSparkline };

constexpr size_t kPoolCellText = 12;
constexpr size_t kPoolSummaryText = 64;

bool pool_column_shown(const Window& win, PoolColumnIndex column) {
  return win.width() >= kPoolColumns[column].min_width;
}

void draw_pool_row(const Window& win, int row, const PoolInfo& info, bool selected, bool odd) {
  const Slot background = selected ? Slot::Accent
                          : odd    ? Slot::SecondaryBackground
                                   : Slot::Background;
  const Style style = palette_style(selected ? Slot::AccentText : Slot::Text, background);
  // The fill comes first so that gaps and hidden columns carry the row's colours; the cells are
  // then written over it.
  fill_row(win, row, style);
  if (selected) win.set(row, 0, '>', style);
  const auto cell = [&](PoolColumnIndex column, std::string_view text) {
    if (pool_column_shown(win, column)) put(win, row, kPoolColumns[column].col, text, style);
  };

  std::array<char, kPairLabelSize> pair{};
  cell(kPair, pool_pair_label(info, pair));
  NumberText number{};
  cell(kTvl, format_scaled(info.tvl, 9, number));
  std::array<char, kPoolCellText> small{};
  cell(kFee, format_fixed(small, "{}bps", info.pool.fee_bps).value_or("?"));
  if (pool_column_shown(win, kType)) {
    const bool stable = pool_is_stable(info);
    const Style type =
        selected ? style
                 : palette_style(stable ? Slot::StablePool : Slot::VolatilePool, background);
    put(win, row, kPoolColumns[kType].col, stable ? "stable" : "volat", type);
  }
  cell(kAmp, format_fixed(small, "{}", info.pool.amp).value_or("?"));
  cell(kBalance0, format_scaled(info.pool.balance0, info.decimals0, number));
  cell(kBalance1, format_scaled(info.pool.balance1, info.decimals1, number));
  if (pool_column_shown(win, kSparkline)) {
    ValueRing closes{};
    const uint8_t count = collect_hourly_closes(info.pool, closes);
    if (count >= 3) {
      // The column shows from 84 columns, so this is at least 7 (84 - 77) and reaches its cap of
      // 12 at 89.
      const int cells = std::min(win.width() - 77, 12);
      // The remainder maps a completely filled ring to position 0, which keeps the index inside
      // it.
      draw_sparkline(win, row, kPoolColumns[kSparkline].col, static_cast<uint16_t>(cells), closes,
                     count, static_cast<uint8_t>(count % kValueRingSize),
                     palette_style(Slot::Info, background));
    }
  }
}

// ---- Events

// The level mark of an event-log line: "*" information, "!" warning, "x" error.
Cell event_level_mark(uint8_t level) {
  // Only the low two bits count; a level of 3 falls into the default branch and is marked like an
  // error.
  switch (level & 3) {
    case kLogInfo:
      return {'*', palette_style(Slot::Info)};
    case kLogWarning:
      return {'!', palette_style(Slot::Warning)};
    default:
      return {'x', palette_style(Slot::Negative)};
  }
}

}  // namespace

void draw_stats_panel(const StateLock& held, const Window& win, const AppState& state) {
  const PoolMap& map = state.pool_map;
  const int width = win.width();
  const int height = win.height();
  NumberText buffer{};
  const uint64_t pool_count = map.entries.size();

  put(win, 0, 0, format_fixed(buffer, " Pools:  {}", pool_count).value_or(" Pools: ?"),
      palette_style(Slot::Text));
  if (auto text = format_fixed(buffer, "  stable  {}", map.stable_pools))
    put(win, 1, 0, *text, palette_style(Slot::StablePool));
  if (auto text = format_fixed(buffer, "  volat   {}", map.volatile_pools))
    put(win, 2, 0, *text, palette_style(Slot::VolatilePool));

  // The TVL needs a buffer of its own because its text is an argument while `buffer` is being
  // written.
  std::array<char, kNumberTextSize> tvl{};
  put(win, 4, 0,
      format_fixed(buffer, " TVL:    {}", format_scaled(map.total_tvl, 9, tvl)).value_or(" TVL: ?"),
      palette_style(Slot::Positive));

  struct CountRow {
    std::string_view label;
    uint64_t count;
  };
  const std::array<CountRow, 8> counts = {{{" Farms:  ", state.farms.count},
                                           {" Lots:   ", state.lotteries.count},
                                           {" ML:     ", state.ml_brains.count},
                                           {" Books:  ", state.orderbooks.count},
                                           {" Gov:    ", state.proposals.count},
                                           {" CL:     ", state.cl_pools.count},
                                           {" VPools: ", state.vpools.slot_count},
                                           {" Mig:    ", state.migrations.count}}};
  int r = 6;
  for (const CountRow& row : counts) {
    if (r >= height) break;
    put(win, r, 0, format_fixed(buffer, "{}{}", row.label, row.count).value_or(" ?"),
        palette_style(Slot::Text));
    ++r;
  }

  const Style dim = palette_style(Slot::Dim);
  // With all eight counts drawn on rows 6 to 13, `r` is 14. The heading goes to row 15 and the bar
  // to row 16, so the window needs 17 rows.
  if (r + 2 < height && pool_count > 0 && width >= 15) {
    put(win, r + 1, 0, " Pool types:", dim);
    const int bar = std::min(width - 2, 20);
    draw_ratio_bar(win, r + 2, 1, static_cast<uint16_t>(bar), map.stable_pools, map.volatile_pools,
                   palette_colour(Slot::StablePool), palette_colour(Slot::VolatilePool));
    // Holds only from 33 columns, where the bar is at its cap of 20 and 20 + 12 < 33; a shorter
    // bar already spans the window less 2.
    if (bar + 12 < width) {
      if (auto text = format_fixed(buffer, " S:{} V:{}", map.stable_pools, map.volatile_pools))
        put(win, r + 2, bar + 2, *text, dim);
    }
    r += 3;
  }

  // With `r` now at 17 this needs 22 rows: the heading on row 18 and three rows for bars below it.
  if (r + 4 < height && width >= 21) {
    const PoolsByTvl pools = pools_by_tvl(held, map);
    if (!pools.empty()) {
      put(win, r + 1, 0, " Top TVL:", dim);
      draw_stats_top_tvl(win, r + 2, pools);
    }
  }
}

void draw_pools_panel(const StateLock& held, const Window& win, UiState& ui) {
  const AppState& state = *ui.app;
  const Style dim = palette_style(Slot::Dim);
  if (state.loading) {
    put(win, 1, 0, " Loading pools...", dim);
    return;
  }
  for (size_t c = 0; c < kPoolColumns.size(); ++c) {
    if (pool_column_shown(win, static_cast<PoolColumnIndex>(c)))
      put(win, 0, kPoolColumns[c].col, kPoolColumns[c].header, dim);
  }
  // The empty pools are the last of the order: hiding them shortens the list.
  const PoolsByTvl pools = listed_pools(held, state.pool_map, ui.show_empty_pools);
  const size_t empty_count = state.pool_map.empty_now;
  const size_t n = pools.size();

  const int height = win.height();
  // The n > 0 test keeps n - 1 from wrapping; an empty list leaves the selection as it was.
  if (n > 0 && ui.pools_selected > n - 1) ui.pools_selected = static_cast<uint32_t>(n - 1);
  const int visible = height - 2;
  if (visible > 0) {
    // Scrolls by the least amount that brings the selection into view. A window of 20 rows shows
    // 18 pools, so selecting 100 from the top gives 100 - 18 + 1 = 83. Because the selection was
    // clamped first, an offset left over from a longer list is pulled back too.
    if (ui.pools_selected < ui.pools_scroll) ui.pools_scroll = ui.pools_selected;
    if (ui.pools_selected >= ui.pools_scroll + visible)
      ui.pools_scroll = ui.pools_selected - static_cast<uint32_t>(visible) + 1;
  }

  int row = 1;
  size_t k = ui.pools_scroll;
  for (const PoolInfo& info : pools.from(k)) {
    if (row >= height - 1) break;
    draw_pool_row(win, row, info, k == ui.pools_selected, k % 2 == 1);
    ++k;
    ++row;
  }

  // The summary appears only when the pools stop short of the last list row: in 20 rows, 17 drawn
  // pools show it and 18 do not.
  if (row < height - 1) {
    std::array<char, kPoolSummaryText> buffer{};
    const auto summary = empty_count > 0 && !ui.show_empty_pools
                             ? format_fixed(buffer, " {}/{} pools ({} empty hidden)",
                                            ui.pools_selected + 1, n, empty_count)
                             : format_fixed(buffer, " {}/{} pools", ui.pools_selected + 1, n);
    if (summary) {
      put(win, height - 1, 0, *summary, dim);
      // The hint is 28 characters long and starts 29 from the right edge, so the last column stays
      // blank. The margin of 30 keeps at least two blanks after the summary.
      if (static_cast<int>(summary->size()) + 30 < win.width())
        put(win, height - 1, win.width() - 29, "j/k:nav e:empty Enter:detail", dim);
    }
  }
}

std::string_view event_age_text(std::span<char> buffer, int64_t time, int64_t now) {
  if (time == 0) return "  --  ";
  int64_t age = 0;
  // Catches a time so far below zero that the difference does not fit in 64 bits, as with
  // LLONG_MIN.
  if (__builtin_sub_overflow(now, time, &age)) return " ??d  ";
  // A time later than `now` gives a negative age and also reads as now.
  if (age < 60) return "  now ";
  // Division rounds down, so 2820 seconds is 47m and 3599 is 59m. A number too long for the buffer
  // falls back to question marks.
  if (age < 3600) return format_fixed(buffer, " {:>2}m ago", age / 60).value_or(" ??m  ");
  if (age < 86400) return format_fixed(buffer, " {:>2}h ago", age / 3600).value_or(" ??h  ");
  return format_fixed(buffer, " {:>2}d ago", age / 86400).value_or(" ??d  ");
}

void draw_events_panel(const StateLock& /*held*/, const Window& win, const AppState& state,
                       int64_t now) {
  const EventLog& log = state.event_log;
  const Style dim = palette_style(Slot::Dim);
  int heading = 0;
  if (!state.pubsub_error.empty()) {
    const Style error = palette_style(Slot::Negative);
    put(win, 0, 0, " Last Error: ", error);
    put(win, 0, 13, state.pubsub_error.view(), error);
    heading = 2;
  }
  put(win, heading, 0, " Recent Events", bold(palette_style(Slot::Text)));
  if (log.count == 0) {
    put(win, heading + 1, 1, " No events yet.", dim);
    return;
  }

  if (win.width() >= 41) {
    std::array<uint32_t, 3> levels{};
    // Tallies the whole log, including lines that do not fit or have no text. Level 3 is folded
    // into the errors, matching event_level_mark.
    for (size_t k = 0; k < log.count; ++k) ++levels[std::min<size_t>(log.oldest(k).level & 3, 2)];
    NumberText buffer{};
    if (auto text = format_fixed(buffer, " [*:{} !:{} x:{}]", levels[0], levels[1], levels[2])) {
      const int col = std::min(win.width() - static_cast<int>(text->size()), 17);
      put(win, heading, col, *text, dim);
    }
  }

  // Lines start under the heading and the last row is left blank, so 10 rows without an error give
  // at most 8 visits. The lower bound of 1 still visits the newest entry in a very short window.
  const int visits = std::max(std::min<int>(log.count, win.height() - heading - 2), 1);
  int row = heading + 1;
  for (int i = 0; i < visits; ++i) {
    // `head` is one past the newest entry. Adding kEventLogLines before subtracting keeps the sum
    // from dropping below zero, so with `head` at 0 the first visit reads the last slot.
    const EventLogEntry& entry = log.slots[(log.head + kEventLogLines - 1 - i) % kEventLogLines];
    const size_t length = std::min<size_t>(entry.length, kEventLogText);
    // An entry without text uses up a visit but no row.
    if (length == 0) continue;
    const Slot background = i % 2 == 1 ? Slot::SecondaryBackground : Slot::Background;
    const Style plain = palette_style(Slot::Text);
    win.set(row, 0, ' ', plain);
    std::array<char, kPoolCellText> buffer{};
    const std::string_view age = event_age_text(buffer, entry.time, now);
    put(win, row, 1, age, dim);
    // Age texts differ in length and the mark moves with them: it sits at column 8 after six
    // characters and at column 10 after eight.
    const int a = static_cast<int>(age.size());
    const Cell mark = event_level_mark(entry.level);
    win.set(row, a + 1, ' ', plain);
    win.set(row, a + 2, mark.ch, mark.style);
    win.set(row, a + 3, ' ', plain);
    put(win, row, a + 4, std::string_view(entry.text.data(), length),
        palette_style(Slot::Text, background));
    ++row;
  }
}

}  // namespace vmr::tui
