/*
 * Reduces a pool's candle slots to a few running figures in one pass, then combines them with its
 * balances and fee into the vector that `fly_hash` reads. Divisions that could meet a zero are
 * guarded, so an empty pool gives zeros apart from the fee terms. The index of each feature is
 * part of the contract, since the projection refers to inputs by index.
 */
#include "trading/flybrain/pool_features.hpp"

#include <algorithm>
#include <cmath>

namespace vmr {

FlyFeatures pool_features(const PoolAccount& pool) {
  double range_sum = 0;
  double first = 0;
  double prev = 0;
  double last = 0;
  unsigned count = 0;
  for (const Candle& slot : pool.hourly_candles) {
    if (slot.open == 0) continue;
    const double close = candle_close(slot);
    const double high = candle_high(slot);
    const double low = candle_low(slot);
    // A slot that closes at 0 adds no range but still counts in the average.
    if (close > 0) range_sum += (high - low) / close;
    if (count == 0) first = slot.open;
    // `prev` is still 0 after the first slot, so a single candle yields no last change.
    prev = last;
    last = close;
    ++count;
  }

  const double b0 = static_cast<double>(pool.balance0);
  const double b1 = static_cast<double>(pool.balance1);
  const double total = b0 + b1;
  // Ranges from -1 to 1: balances of 300 and 100 give 0.5.
  const auto imbalance = static_cast<float>(total == 0 ? 0 : (b0 - b1) / total);
  // The cap keeps the fee at 1 or below; 30 gives 0.003.
  const auto fee =
      static_cast<float>(static_cast<double>(std::min<uint64_t>(pool.fee_bps, 10000)) / 10000.0);
  const auto momentum = static_cast<float>(first > 0 && last > 0 ? (last - first) / first : 0);
  const auto last_change = static_cast<float>(prev > 0 ? (last - prev) / prev : 0);
  const auto vol = static_cast<float>(count > 0 ? range_sum / count : 0);
  const auto activity = static_cast<float>(count / 24.0);

  FlyFeatures f{};
  f[0] = imbalance;
  f[1] = fee;
  f[2] = momentum;
  f[3] = last_change;
  f[4] = vol;
  f[5] = activity;
  f[6] = momentum * imbalance;
  f[7] = last_change * last_change;
  f[8] = std::fabs(momentum);
  f[9] = vol > 0 ? last_change / (vol + 1e-6f) : 0;
  f[10] = momentum - last_change;
  f[11] = imbalance * imbalance;
  f[12] = std::tanh(5.0f * momentum);
  f[13] = std::tanh(20.0f * last_change);
  f[14] = 10.0f * fee;
  f[15] = std::fabs(momentum) * activity;
  return f;
}

}  // namespace vmr
