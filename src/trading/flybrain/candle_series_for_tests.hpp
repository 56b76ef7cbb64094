// Candle series for the flybrain's tests, and their text as the market-data proxy gives it.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "trading/flybrain/candles.hpp"

namespace vmr::testing {

// Prices rising 1 % a candle to candle 99 and then falling 1 % a candle from 100 (highs and lows
// 0.1 % either side of the close, volume 1000), `n` candles; candle d opens at time d.
inline std::vector<MarketCandle> fly_trend_candles(size_t n = 200) {
  std::vector<MarketCandle> c;
  double p = 100;
  for (size_t d = 0; d < n; ++d) {
    if (d > 0) p *= d < 100 ? 1.01 : 0.99;
    c.push_back({.open_time_ms = static_cast<int64_t>(d),
                 .open = p,
                 .high = p * 1.001,
                 .low = p * 0.999,
                 .close = p,
                 .volume = 1000});
  }
  return c;
}

// The candles as a snapshot reply: numbers as strings (as the outside API sends them), the open
// time as a number.
inline std::string fly_candles_json(std::span<const MarketCandle> candles) {
  std::string out = "[";
  for (const MarketCandle& c : candles) {
    if (out.size() > 1) out += ',';
    out += fmt::format(R"({{"t":{},"o":"{}","h":"{}","l":"{}","c":"{}","v":"{}"}})", c.open_time_ms,
                       c.open, c.high, c.low, c.close, c.volume);
  }
  return out + "]";
}

}  // namespace vmr::testing
