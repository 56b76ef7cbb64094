// The candle views of a two-token pool that need no network: the words of `pool candles`, the
// chart height, the mean close of a ring, and the text of one coloured candlestick chart with its
// volume strip. `pool stats` and `pool candles` fetch the pool and print what these produce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kMaxChartPools = 8;
inline constexpr uint64_t kDefaultLiveIntervalSeconds = 5;
// "--ma" with no usable length draws this one.
inline constexpr uint64_t kDefaultMovingAverage = 3;

// What `pool candles` reads from its words.
struct CandleArgs {
  std::vector<std::string_view> addresses;  // views into the words; at most kMaxChartPools
  bool live = false;                        // "--live", "-l"
  bool daily = false;                       // "--daily", "-d"
  uint64_t moving_average = 0;              // "--ma" [2..24]; 0: none
  uint64_t interval_seconds = kDefaultLiveIntervalSeconds;  // "--interval" N; never 0
};

// Reads the words after the subcommand word, left to right (a later option overrides an earlier
// one):
// - every non-empty word that does not begin with "-" is an address; those past the eighth are
//   dropped;
// - "--ma" takes the next word unless it reads as an option or is an address; the word taken
//   must be a pool number from 2 to 24, which becomes the length, and any other is refused
//   ("Error: Invalid value for --ma: '<word>'\n", InvalidArgument) rather than read again as an
//   address. Standing alone, "--ma" draws the length 3;
// - "--interval" consumes the next word whenever there is one: a pool number (0 read as 1), else
//   5; as the last word it changes nothing;
// - other words beginning with "-" are ignored.
Result<CandleArgs> parse_candle_args(Args words);

// Price rows of each chart for `pool_count` charts: 16 for one, 9 for two, 5 for more.
unsigned candle_chart_height(size_t pool_count);

// The mean close of the hourly (daily = false) or daily ring, in whole price units (raw / 10^6).
// Only candles with a non-zero open count; 0 when none does.
double compute_candle_average(const PoolAccount& pool, bool daily);
// The same over a ring whose newest candle is at `newest_index`.
double compute_candle_average(std::span<const Candle> candles, uint8_t newest_index);

// The present candles of a ring (open or volume non-zero), oldest first.
std::vector<Candle> present_candles_oldest_first(const PoolAccount& pool, bool daily);

// The whole chart of one pool, every line ending in "\n": the title, `height` price rows, the
// time axis, the two-row volume strip, the range, last-close and (when drawn) moving-average
// lines; or the one "no candles yet" line when the ring holds no present candle. The moving
// average is drawn when 2 <= moving_average <= the number of candles.
std::string render_candle_chart(std::string_view address_text, const PoolAccount& pool, bool daily,
                                uint64_t moving_average, unsigned height);

}  // namespace vmr
