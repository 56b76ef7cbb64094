// Market candles for the flybrain: fetched from the outside market-data API (its candle
// snapshots) through the product service's proxy, and turned into the predictor's sixteen
// features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/settings.hpp"
#include "trading/flybrain/model.hpp"

namespace vmr {

struct MarketCandle {
  int64_t open_time_ms = 0;  // 0 when the reply has none
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;  // 0 when absent
};

// The length of a candle interval in milliseconds ("1m", "5m", "15m", "1h", "4h", "1d"); any other
// text counts as an hour.
int64_t candle_interval_ms(std::string_view interval);

// Whether `count` candles of `interval` reach back no further than the Unix epoch from `now_ms`,
// so that the request's start time stays positive.
bool candle_lookback_fits(uint64_t count, std::string_view interval, int64_t now_ms);

// The last `count` candles of `coin` at `interval`, up to `now_ms` (Unix ms), in the reply's
// order. Each failure prints its stage on standard error and gives NetworkError (a reply without
// any usable candle gives it without a message). InvalidArgument, before anything is sent, for a
// coin or interval that flybrain_market_text_ok refuses or a count that reaches back before the
// epoch. The request ends after the market-data time-out setting (VELMOR_MARKET_DATA_TIMEOUT_MS).
Result<std::vector<MarketCandle>> fetch_candles(const Settings& settings, std::string_view coin,
                                                std::string_view interval, uint64_t count,
                                                int64_t now_ms);

// A member read as a number: an integer, a float, or a string holding a decimal number; none for
// anything else or a missing member.
std::optional<double> json_member_f64(const nlohmann::json& object, std::string_view key);

// The relative close change from candle i - k to candle i; 0 when i < k or the earlier close is 0.
double candle_return(std::span<const MarketCandle> candles, size_t i, size_t k);

// The features of the window `candles` (its last candle is the newest); sixteen zeros for fewer
// than two candles.
FlyFeatures candle_features(std::span<const MarketCandle> candles);

}  // namespace vmr
