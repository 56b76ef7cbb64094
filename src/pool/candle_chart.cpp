/*
 * Parses the words for the candle views and turns a pool's candle ring into chart text. Rendering
 * first unrolls the ring into a list of non-empty candles, derives a price scale and a volume
 * scale from that list, then writes the rows from top to bottom. A candle takes three columns in
 * the price, axis and volume rows alike, which keeps them aligned. Prices stay in raw units until
 * they are formatted, where kCandlePriceScale divides them.
 */
#include "pool/candle_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "core/base58.hpp"
#include "pool/args.hpp"

namespace vmr {
namespace {

constexpr uint64_t kMinMovingAverage = 2;
constexpr uint64_t kMaxMovingAverage = 24;

// The length "--ma" draws when `word` is one.
std::optional<uint64_t> moving_average_length(std::string_view word) {
  auto n = parse_pool_u64(word);
  if (!n || *n < kMinMovingAverage || *n > kMaxMovingAverage) return std::nullopt;
  return *n;
}

// A word that "--ma" takes as its value: no option and no pool address.
bool moving_average_word(std::string_view word) {
  return !looks_like_option(word) && !pubkey_from_base58(word);
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kClearToEol = "\x1b[K";

// Volume cell glyphs by level 0..8 (levels 0 and 1 share the lowest block).
constexpr std::array<std::string_view, 9> kVolumeGlyphs = {"▁", "▁", "▂", "▃", "▄",
                                                           "▅", "▆", "▇", "█"};

std::span<const Candle> ring(const PoolAccount& pool, bool daily) {
  if (daily) return pool.daily_candles;
  return pool.hourly_candles;
}

uint8_t newest_index(const PoolAccount& pool, bool daily) {
  return daily ? pool.daily_index : pool.hourly_index;
}

std::string_view candle_colour(const Candle& c) { return candle_close(c) < c.open ? kRed : kGreen; }

// One 3-column price cell of candle `c` for the row centred on `mid`.
void append_price_cell(std::string& out, const Candle& c, const std::optional<double>& average,
                       double mid, double upper, double lower) {
  const double open = c.open;
  const double close = candle_close(c);
  const double body_top = std::max(open, close);
  const double body_bottom = std::min(open, close);
  // The row is split at `mid`, and a half is filled if the body touches it, ends included. In a
  // row from 96,000 to 102,000, a body from 100,000 to 110,000 reaches the upper half (from
  // 99,000) but not the lower, so the upper half block is drawn.
  const bool upper_half = body_bottom <= upper && mid <= body_top;
  const bool lower_half = body_bottom <= mid && lower <= body_top;
  const std::string_view colour = candle_colour(c);
  auto body = [&](std::string_view glyph) {
    out += kBold;
    out += colour;
    out += glyph;
    out += kReset;
  };
  // The order sets what wins a cell: body, then wick, then average, so the dot never hides a
  // candle.
  if (upper_half && lower_half) {
    body(" █ ");
  } else if (upper_half) {
    body(" ▀ ");
  } else if (lower_half) {
    body(" ▄ ");
  } else if (static_cast<double>(candle_high(c)) >= lower &&
             static_cast<double>(candle_low(c)) <= upper) {
    out += colour;
    out += " │ ";
    out += kReset;
  } else if (average && lower <= *average && *average < upper) {
    out += kCyan;
    out += " · ";
    out += kReset;
  } else {
    out += "   ";
  }
}

// One row of the volume strip: `t` is 1 for the upper row, 0 for the lower.
void append_volume_row(std::string& out, std::string_view label, std::span<const Candle> candles,
                       double scale, double t) {
  out += "\n  ";
  out += kDim;
  out += label;
  out += kReset;
  out += " ";
  out += kDim;
  out += "│";
  out += kReset;
  for (const Candle& c : candles) {
    // Scales the volume to 0..2 rows and takes off the row below. Volume 3 of 10 gives -0.4 in the
    // upper row, left blank, and 0.6 in the lower, level 5. A full volume gives 2.0 in the lower
    // row, which the cap holds at level 8.
    const double x = 2.0 * static_cast<double>(c.volume) / scale - t;
    if (x <= 0.0) {
      out += "   ";
      continue;
    }
    const size_t level = std::min<size_t>(static_cast<size_t>(x * 8.0 + 0.5), 8);
    out += candle_colour(c);
    out += " ";
    out += kVolumeGlyphs[level];
    out += " ";
    out += kReset;
  }
}

}  // namespace

Result<CandleArgs> parse_candle_args(Args words) {
  static constexpr std::string_view kMa = "--ma";
  static constexpr OptionSpec kOptions[] = {
      {"--live", OptionKind::Flag, "-l"},
      {"--daily", OptionKind::Flag, "-d"},
      {kMa, OptionKind::OptionalValue, {}, moving_average_word},
      {"--interval", OptionKind::Value},
  };
  // Nothing in the table refuses a word.
  const ScannedOptions scanned = *scan_options(words, 0, kOptions, PositionalWords::NoDash);
  // Every length given is checked, in line order, even one a later "--ma" replaces.
  for (std::string_view length : scanned.values(kMa)) {
    if (!moving_average_length(length)) {
      print_invalid_option_value(kMa, length);
      return fail(Error::InvalidArgument);
    }
  }
  CandleArgs a;
  a.live = scanned.has("--live");
  a.daily = scanned.has("--daily");
  if (auto ma = scanned.value(kMa)) {
    a.moving_average = moving_average_length(*ma).value_or(kDefaultMovingAverage);
  }
  if (auto interval = scanned.value("--interval")) {
    auto n = parse_pool_u64(*interval);
    // Unlike a bad "--ma" length, a bad interval is not refused: "abc" gives the default, and 0 is
    // raised to 1.
    a.interval_seconds = n ? std::max<uint64_t>(*n, 1) : kDefaultLiveIntervalSeconds;
  }
  const auto& positional = scanned.positional();
  a.addresses.assign(positional.begin(),
                     positional.begin() + std::min(positional.size(), kMaxChartPools));
  return a;
}

unsigned candle_chart_height(size_t pool_count) {
  // Zero would divide by zero below, and from five pools on the unsigned subtraction would wrap:
  // 37 / 5 - 9 is 7 - 9, which the cap would turn into 16 rows.
  if (pool_count == 0 || pool_count >= 4) return 5;
  // One pool gives 37 - 9 = 28, capped at 16; two give 18 - 9 = 9; three give 12 - 9 = 3, which
  // becomes 5.
  const unsigned h = static_cast<unsigned>(37 / pool_count) - 9;
  if (h < 6) return 5;
  return std::min(h, 16u);
}

double compute_candle_average(const PoolAccount& pool, bool daily) {
  return compute_candle_average(ring(pool, daily), newest_index(pool, daily));
}

double compute_candle_average(std::span<const Candle> candles, uint8_t index) {
  const size_t n = candles.size();
  uint64_t sum = 0;
  uint64_t count = 0;
  for (size_t k = n; k >= 1; --k) {
    // The slot position is computed in a byte, as the program keeps it.
    const uint8_t pos = static_cast<uint8_t>(index + k);
    const Candle& c = candles[pos % n];
    // Skips a candle with volume but no open, which present_candles_oldest_first keeps.
    if (c.open == 0) continue;
    sum += candle_close(c);
    ++count;
  }
  if (count == 0) return 0.0;
  // The mean is cut to a whole raw unit before scaling: closes of 1,020,000, 1,999,700 and 0 give
  // 1,006,566, returned as 1.006566.
  return static_cast<double>(sum / count) / kCandlePriceScale;
}

std::vector<Candle> present_candles_oldest_first(const PoolAccount& pool, bool daily) {
  const std::span<const Candle> candles = ring(pool, daily);
  const uint8_t index = newest_index(pool, daily);
  std::vector<Candle> out;
  for (size_t k = 0; k < candles.size(); ++k) {
    // Slots are walked by age, not position, since the ring wraps: with the newest hourly candle
    // in slot 0, the one before it is in slot 23.
    const Candle& c = candles[candle_ring_slot(index, k, candles.size())];
    if (!candle_is_empty(c)) out.push_back(c);
  }
  return out;
}

std::string render_candle_chart(std::string_view address_text, const PoolAccount& pool, bool daily,
                                uint64_t moving_average, unsigned height) {
  const std::string_view label = daily ? "7d" : "24h";
  const std::vector<Candle> candles = present_candles_oldest_first(pool, daily);
  const size_t count = candles.size();
  // Code below relies on this return: front(), back() and the lo/hi values need at least one
  // candle.
  if (count == 0) {
    return fmt::format("  {} ({}): no candles yet — trade the pool to build history\n",
                       address_text, label);
  }

  double lo = 1e18;
  double hi = -1e18;
  uint16_t vmax = 0;
  for (const Candle& c : candles) {
    lo = std::min(lo, static_cast<double>(candle_low(c)));
    hi = std::max(hi, static_cast<double>(candle_high(c)));
    vmax = std::max(vmax, c.volume);
  }
  // Flat candles would give a range of 0 and put the rows on one price, so the top is moved one
  // raw unit above `lo`.
  const double top = hi > lo ? hi : lo + 1.0;
  const double range = top - lo;
  const double rows = static_cast<double>(height);
  // With lo 90,000, hi 120,000 and 5 rows, a row spans 6,000, `half` is 3,000 and the row centres
  // run from 117,000 down to 93,000.
  const double half = range / (2.0 * rows);
  // Without any volume the scale is 1, which avoids dividing by zero; the range line then shows
  // vol_max 1.
  const double volume_scale = vmax == 0 ? 1.0 : static_cast<double>(vmax);

  // Moving average of the closes, for candles that have a full window behind them.
  std::vector<std::optional<double>> average(count);
  const bool draw_average = moving_average >= 2 && moving_average <= count;
  if (draw_average) {
    const size_t len = static_cast<size_t>(moving_average);
    // Starts at the first candle that closes a full window. With a length of 3, candle 2 averages
    // candles 0 to 2, and candles 0 and 1 have no average.
    for (size_t j = len - 1; j < count; ++j) {
      uint64_t sum = 0;
      for (size_t i = j + 1 - len; i <= j; ++i) sum += candle_close(candles[i]);
      average[j] = static_cast<double>(sum) / static_cast<double>(len);
    }
  }

  std::string out;
  out += fmt::format("  {}{}{}  {}({} {} bar{}, oldest left){}{}\n", kGreen, address_text, kReset,
                     kDim, count, label, count == 1 ? "" : "s", kReset, kClearToEol);

  for (unsigned r = height; r >= 1; --r) {
    const double mid = lo + (static_cast<double>(r) - 0.5) * range / rows;
    const double upper = mid + half;
    const double lower = mid - half;
    out += fmt::format("  {}{:.5f}{} {}│{}", kDim, mid / kCandlePriceScale, kReset, kDim, kReset);
    for (size_t j = 0; j < count; ++j) {
      append_price_cell(out, candles[j], average[j], mid, upper, lower);
    }
    out += "\n";
  }

  out += "  ";
  out += kDim;
  out += "        └";
  for (size_t j = 0; j < count; ++j) out += "───";
  out += kReset;
  out += "\n          ";
  for (size_t j = 0; j < count; ++j) {
    // Marks the newest present candle, which is not the ring's newest slot when that slot is
    // empty.
    if (j + 1 == count) {
      out += kGreen;
      out += "now";
      out += kReset;
    } else {
      out += "   ";
    }
  }

  // append_volume_row writes its line break first, so the axis above ends without one and the
  // range line below begins with one.
  append_volume_row(out, "    vol", candles, volume_scale, 1.0);
  append_volume_row(out, "       ", candles, volume_scale, 0.0);

  out +=
      fmt::format("\n  {}lo {:.5f}  hi {:.5f}  vol_max {:.0f}{}{}\n", kDim, lo / kCandlePriceScale,
                  top / kCandlePriceScale, volume_scale, kReset, kClearToEol);

  const double first_open = candles.front().open;
  const double last_close = candle_close(candles.back());
  // The first candle may have volume but no open, and dividing by that 0 is avoided by showing no
  // change. Otherwise an open of 100,000 and a last close of 90,000 give -10.00%.
  const double change = first_open == 0.0 ? 0.0 : (last_close - first_open) / first_open * 100.0;
  const std::string_view colour = last_close >= first_open ? kGreen : kRed;
  out += fmt::format("  last {}{:.5f}{}   chg {}{:.2f}%{}{}\n", colour,
                     last_close / kCandlePriceScale, kReset, colour, change, kReset, kClearToEol);

  if (draw_average) {
    out += fmt::format("  {}· = SMA({}){}{}\n", kCyan, moving_average, kReset, kClearToEol);
  }
  return out;
}

}  // namespace vmr
