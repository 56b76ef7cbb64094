/*
 * Draws two terminal panels from the account lists in AppState: the farms with their status and
 * reward rates, and the ML brains with their learned action tables. The farms panel prints one row
 * per farm and adds a bar chart when enough height is left. The brain panel stacks blocks, each
 * block returning the row where the next one starts. Both entry points take a StateLock they do
 * not use, so a caller has to hold one while the state is read. Text is formatted into fixed
 * buffers on the stack, with a fallback string for when formatting yields no value.
 */
#include "tui/panels/farms_ml_panels.hpp"

#include <algorithm>
#include <string_view>

#include "core/base58.hpp"
#include "core/fixed_format.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"
#include "tui/ui/widgets.hpp"

namespace vmr::tui {

namespace {

using Slot = PaletteSlot;

constexpr uint8_t kStakeDecimals = 9;
// Limits how many farms are looked at, not how many bars result: a farm without rewards among the
// first eight is not replaced by a later one.
constexpr size_t kChartFarms = 8;
constexpr uint32_t kBrainsShown = 4;
// The observation count at which the gauge reads 100%. The printed text has its own literal 200,
// so the two must change together. Being a double, it also keeps the percentage from being an
// integer division.
constexpr double kObservationTarget = 200;
// A brain block shows its Q-table heat map only when this many rows below its first fit.
constexpr int kHeatMapRows = 17;

// Indexed by action number, so the order must match the columns of the Q-table. Every name has
// four characters and fits the heat map's cells.
constexpr std::array<std::string_view, kMlActions> kActionNames = {
    "HOLD", "FEE+", "FEE-", "AMP+", "AMP-", "FRM+", "FRM-", "LOT+", "LOT-"};
// One label per group of three states, in state order: row 5, P=V+, covers states 15 to 17, since
// 15 / 9 is 1 and (15 / 3) mod 3 is 2.
constexpr std::array<std::string_view, 9> kHeatMapLabels = {
    "P-V-", "P-V=", "P-V+", "P=V-", "P=V=", "P=V+", "P+V-", "P+V=", "P+V+"};
constexpr std::array<char, 3> kLevelMarks = {'-', '=', '+'};

// The bounds check matters for last_action, which is read from the account and not checked before
// it gets here.
std::string_view ml_action_name(uint8_t action) {
  return action < kActionNames.size() ? kActionNames[action] : "???";
}

enum class FarmStatus { Pending, Ended, Active };

// The start is inclusive and the end exclusive: with start 100 and end 200, a farm is pending at
// 99, active at 100 and ended at 200. A start time of zero or less counts as ended once it has
// passed, even if the end still lies ahead.
FarmStatus farm_status(const FarmAccount& farm, int64_t now) {
  if (now < farm.start_time) return FarmStatus::Pending;
  if (farm.start_time < 1 || now >= farm.end_time) return FarmStatus::Ended;
  return FarmStatus::Active;
}

void draw_farm_row(const Window& win, int row, size_t index, const FarmAccount& farm, int64_t now) {
  // Stripes follow the farm's index and not the screen row, so the first farm has the plain
  // background wherever the list begins.
  const Style style =
      palette_style(Slot::Text, index % 2 == 0 ? Slot::Background : Slot::SecondaryBackground);
  fill_row(win, row, style);
  std::array<char, kPubkeyBase58Max> address{};
  put(win, row, 1, address_prefix(farm.pool, address, 12), style);
  NumberText number{};
  put(win, row, 16, format_amount(farm.total_staked, kStakeDecimals, number), style);
  std::array<char, 20> rate{};
  put(win, row, 32, format_fixed(rate, "{}", farm.reward_rate).value_or("?"), style);
  const FarmStatus status = farm_status(farm, now);
  switch (status) {
    case FarmStatus::Pending:
      put(win, row, 48, "Pending", palette_style(Slot::Warning));
      break;
    case FarmStatus::Ended:
      put(win, row, 48, "Ended", palette_style(Slot::Dim));
      break;
    case FarmStatus::Active:
      put(win, row, 48, "Active", palette_style(Slot::Positive));
      break;
  }
  // The gauge is for active farms only, where the percentage is sure to be at least 0 and below
  // 100. The width check also keeps the subtraction below positive before it is cast to an
  // unsigned type.
  if (status != FarmStatus::Active || win.width() <= 60) return;
  draw_gauge(win, row, 58, static_cast<uint16_t>(std::min(win.width() - 60, 16)),
             farm_progress_percent(farm, now), GaugeOptions{.mode = GaugeMode::Health});
}

void draw_reward_chart(const Window& win, int row,
                       std::span<const AddressedAccount<FarmAccount>> farms, int64_t now) {
  // Each bar gets its own label buffer, which must stay alive until the chart is drawn at the end
  // of this function.
  std::array<std::array<char, kPubkeyBase58Max>, kChartFarms> labels{};
  std::array<BarChartItem, kChartFarms> bars{};
  size_t count = 0;
  for (size_t i = 0; i < std::min(farms.size(), kChartFarms); ++i) {
    const FarmAccount& farm = farms[i].account;
    // Farms without rewards are skipped, and bars are stored by count instead of i so that no gaps
    // are left.
    if (farm.reward_rate == 0) continue;
    // The same condition as FarmStatus::Active in farm_status; a change to one needs the other, or
    // row and bar will disagree.
    const bool active = farm.start_time > 0 && farm.start_time <= now && now < farm.end_time;
    bars[count] = {.label = address_prefix(farm.pool, labels[count], 8),
                   .value = farm.reward_rate,
                   .colour = palette_colour(active ? Slot::Positive : Slot::Dim),
                   .has_colour = true};
    ++count;
  }
  put(win, row, 0, " Reward Rates:", palette_style(Slot::Dim));
  if (count == 0) return;
  // Clamped at zero first, because a negative width cast to uint16_t would become a very large
  // one.
  draw_bar_chart(win, row + 1, static_cast<uint16_t>(std::max(win.width() - 2, 0)),
                 std::span(bars.data(), count), 9, BarChartOptions{.show_values = true});
}

// ---- ML

// The three axis marks of state `s`: min(s / 9, 2), (s / 3) mod 3, s mod 3.
std::array<char, 3> state_marks(uint8_t s) {
  // The clamp keeps state numbers above 26 inside the mark array: 255 / 9 is 28 and becomes 2.
  // State 14 gives 1, 1 and 2, shown as ==+.
  return {kLevelMarks[std::min(s / 9, 2)], kLevelMarks[(s / 3) % 3], kLevelMarks[s % 3]};
}

// On a tie the lowest action number wins, so a row of equal values reads as HOLD.
size_t best_action(std::span<const int32_t, kMlActions> values) {
  return static_cast<size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

// The heat-map cell's background: green for positive values, red for negative ones, brighter
// towards the table's extremes; the panel background for zero.
Colour heat_colour(int32_t best, int32_t lo, int32_t hi) {
  if (best == 0) return palette_colour(Slot::Background);
  // Widened to double before subtracting, since the distance between two int32 extremes can
  // overflow 32 bits.
  const double spread = static_cast<double>(hi) - static_cast<double>(lo);
  // Avoids dividing by zero when all the values are equal.
  const double d = spread >= 2 ? spread : 1;
  // Position between the extremes, from 0 to 1. With lo -50 and hi 150, a best of 100 gives 0.75
  // and a green of 83, while a best of -50 gives 0 and the strongest red, 103.
  const double x = (static_cast<double>(best) - lo) / d;
  if (best >= 1) return Colour::rgb(13, static_cast<uint8_t>(23 + 80 * x), 13);
  return Colour::rgb(static_cast<uint8_t>(23 + 80 * (1 - x)), 13, 13);
}

// The heat map's rows from `row`; the row after the last one drawn.
int draw_heat_map(const Window& win, int row, const MlBrain& brain) {
  const Style dim = palette_style(Slot::Dim);
  put(win, row, 0, "   Q-Table (best action per state):", dim);
  put(win, row + 1, 3, "          TVL- TVL= TVL+", dim);
  std::array<int32_t, kMlStates> best{};
  // The colour scale spans the best values of this brain's states, not its whole table, so colours
  // cannot be compared between brains.
  for (size_t s = 0; s < kMlStates; ++s) best[s] = best_q_value(brain.q_table[s]);
  const auto [lo, hi] = std::minmax_element(best.begin(), best.end());
  int next = row + 2;
  for (size_t r = 0; r < kHeatMapLabels.size(); ++r) {
    // Stops before the window's last row, so a short window gets fewer states and the returned row
    // reflects what was drawn.
    if (next >= win.height() - 1) break;
    // Room for the whole label: "   P-V-: " is nine bytes.
    std::array<char, 16> label{};
    put(win, next, 0, format_fixed(label, "   {}: ", kHeatMapLabels[r]).value_or("   ?  "),
        palette_style(Slot::Text));
    for (size_t t = 0; t < 3; ++t) {
      const size_t s = 3 * r + t;
      std::array<char, 5> cell{};
      const Style style{palette_colour(Slot::Text), heat_colour(best[s], *lo, *hi)};
      put(win, next, static_cast<int>(10 + 5 * t),
          format_fixed(cell, "{:>4} ",
                       ml_action_name(static_cast<uint8_t>(best_action(brain.q_table[s]))))
              .value_or(" ?   "),
          style);
    }
    ++next;
  }
  return next;
}

char trend_mark(bool up) { return up ? '^' : '='; }

// One brain's block from row `v`; the row where the next block starts.
int draw_brain_block(const Window& win, int v, const AddressedAccount<MlBrain>& entry) {
  const MlBrain& brain = entry.account;
  const Style text = palette_style(Slot::Text);
  const Style dim = palette_style(Slot::Dim);
  const int width = win.width();
  const int height = win.height();
  std::array<char, 80> line{};
  std::array<char, kPubkeyBase58Max> address{};
  std::array<char, kPubkeyBase58Max> pool{};
  put(win, v, 0,
      format_fixed(line, " Brain {}..  Pool {}..", address_prefix(entry.address, address, 8),
                   address_prefix(brain.pool, pool, 8))
          .value_or(" Brain ?"),
      text);

  put(win, v + 1, 0, "   Status: ", dim);
  put(win, v + 1, 11, brain.enabled ? "ON" : "OFF",
      palette_style(brain.enabled ? Slot::Positive : Slot::Negative));
  put(win, v + 1, 15, "  Type: ", dim);
  put(win, v + 1, 23, brain.is_stable ? "Stable" : "Volatile", text);

  put(win, v + 2, 0, "   Obs: ", dim);
  std::array<char, 16> observations{};
  put(win, v + 2, 8, format_fixed(observations, "{}/200", brain.observations).value_or("?"), text);
  if (width > 28) {
    draw_gauge(win, v + 2, 18, static_cast<uint16_t>(std::min(width - 20, 16)),
               brain.observations / kObservationTarget * 100,
               GaugeOptions{.colour = palette_colour(Slot::Info), .use_colour = true});
  }
  std::array<char, 32> trains{};
  put(win, v + 2, width < 39 ? 20 : 36,
      format_fixed(trains, " Trains: {}", brain.train_count).value_or(" ?"), text);

  const std::array<char, 3> marks = state_marks(brain.last_state);
  std::array<char, 56> last{};
  put(win, v + 3, 0,
      format_fixed(last, "   Last: {}  State: [{}] {}", ml_action_name(brain.last_action),
                   std::string_view(marks.data(), marks.size()),
                   brain.is_stable ? "(P/V/T)" : "(Vol/V/T)")
          .value_or("   Last: ?"),
      text);
  put(win, v + 4, 0,
      format_fixed(line, "   Fee: {}-{}bps  Amp: {}-{}", brain.min_fee, brain.max_fee,
                   brain.min_amp, brain.max_amp)
          .value_or("   Params: ?"),
      dim);

  // The heat map needs 11 rows, two of headings and nine of states, and so ends before v + 16. The
  // EMA line then lands on v + 17, so this check admits the map only if the whole block fits.
  // Without the map the EMA line moves up to v + 6.
  const int c = v + kHeatMapRows < height ? draw_heat_map(win, v + 5, brain) : v + 5;
  // No room for the EMA line. The returned row is already past the window's bottom edge.
  if (c + 1 >= height) return c + 1;
  const uint64_t price = brain.ema[0];
  const uint64_t volume = brain.ema[1];
  const uint64_t tvl = brain.ema[2];
  const char price_mark = price > tvl ? '^' : price < tvl ? 'v' : '=';
  put(win, c + 1, 0,
      format_fixed(line, "   EMA: Price {}  Vol {}  TVL {}", price_mark, trend_mark(volume != 0),
                   trend_mark(tvl != 0))
          .value_or("   EMA: ?"),
      dim);
  return c + 2;
}

}  // namespace

// Returns 100 for an empty or reversed period, which also avoids a division by zero. Otherwise the
// result is not clamped: start 100 and end 300 give 25 at 150, but -25 at 50 and 125 at 350.
double farm_progress_percent(const FarmAccount& farm, int64_t now) {
  if (farm.end_time <= farm.start_time) return 100;
  return static_cast<double>(now - farm.start_time) /
         static_cast<double>(farm.end_time - farm.start_time) * 100;
}

// The value behind the action that best_action picks, so a heat map cell's colour and name
// describe the same entry.
int32_t best_q_value(std::span<const int32_t, kMlActions> values) {
  return *std::max_element(values.begin(), values.end());
}

void draw_farms_panel(const StateLock&, const Window& win, const AppState& state) {
  const auto farms = state.farms.used();
  const Style dim = palette_style(Slot::Dim);
  if (farms.empty()) {
    put(win, 1, 0, " No farms found on-chain", dim);
    return;
  }
  const int width = win.width();
  const int height = win.height();
  // The clock is read once, so all rows and the chart judge the farms at the same moment.
  const int64_t now = state.seams.now_unix_seconds();
  std::array<char, 64> title{};
  put(win, 0, 0, format_fixed(title, " {} farm(s) loaded", farms.size()).value_or(" ? farms"),
      palette_style(Slot::Text));
  put(win, 2, 0, " Pool", dim);
  put(win, 2, 16, "Staked", dim);
  put(win, 2, 32, "Rate/s", dim);
  put(win, 2, 48, "Status", dim);
  put(win, 2, 58, "Progress", dim);
  // Farm rows start at row 3 and leave the last row free: a height of 10 fits six farms, on rows 3
  // to 8. The check for small heights keeps a negative number from turning into a huge size_t.
  const size_t n = height < 4 ? 0 : std::min(farms.size(), static_cast<size_t>(height - 4));
  for (size_t i = 0; i < n; ++i) {
    draw_farm_row(win, static_cast<int>(i) + 3, i, farms[i].account, now);
  }
  const int rows = static_cast<int>(n);
  // One blank row follows the list, then the chart's heading at rows + 4 and at least two rows for
  // bars. A list cut off by the window's height never leaves room for the chart.
  if (rows + 6 < height && width >= 25) draw_reward_chart(win, rows + 4, farms, now);
}

void draw_brain_panel(const StateLock&, const Window& win, const AppState& state) {
  const auto brains = state.ml_brains.used();
  if (brains.empty()) {
    const Style dim = palette_style(Slot::Dim);
    put(win, 1, 0, " No ML brains found on-chain", dim);
    put(win, 3, 0, " 27 states x 9 actions = 243 Q-values", dim);
    return;
  }
  int row = 0;
  for (size_t i = 0; i < std::min<size_t>(brains.size(), kBrainsShown); ++i) {
    // Blocks differ in height, so each one's start is known only after the one above has been
    // drawn.
    row = draw_brain_block(win, row, brains[i]);
  }
}

}  // namespace vmr::tui
