// The time-weighted average price of a two-token pool, read from the candle rings the pool
// account carries (`vmr pool twap`): the opens of the newest n candles of the hourly or daily
// ring, averaged over the candles that were written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/command.hpp"

namespace vmr {

// vmr pool twap <pool> [window]; the handler receives the words after "twap".
CommandResult pool_twap(const Context& ctx, Args words);

// One window of `vmr pool twap`.
struct TwapWindow {
  std::string_view word;   // "1h", "4h", "24h", "7d"
  std::string_view alias;  // "0" .. "3"
  uint8_t samples;         // candles read, newest first
  bool daily;              // the daily ring (7 slots) instead of the hourly one (24 slots)
  std::string_view label;  // as the report prints it
};

// The window a word names (its word or its digit); nothing for any other word.
std::optional<TwapWindow> find_twap_window(std::string_view word);

// The window used when none is given: 24 hours.
TwapWindow default_twap_window();

struct TwapSamples {
  uint64_t sum = 0;    // of the non-zero opens, scaled by 1,000,000
  uint64_t count = 0;  // candles whose open is not 0
};

// Reads the window's candles at (newest + N - k) mod N for k = 0 .. samples - 1, N the ring size.
TwapSamples collect_twap_samples(const PoolAccount& pool, const TwapWindow& window);

// The whole report after the pool is read: heading, window, type, and the TWAP with its sample
// count and confidence (or the no-data lines), then the reserve ratio or spot price when both
// balances are non-zero.
std::string format_twap_report(const PoolAccount& pool, std::string_view pool_text,
                               const TwapWindow& window);

}  // namespace vmr
