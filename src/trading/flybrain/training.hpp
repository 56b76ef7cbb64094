// Training the flybrain's output weights on the forward returns of candle windows, and measuring
// its directional accuracy over a range of candles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "trading/flybrain/candles.hpp"
#include "trading/flybrain/model.hpp"

namespace vmr {

// The first window a trainer or report looks at ends at this candle count.
inline constexpr size_t kFlyFirstWindow = 25;

struct FlyEvaluation {
  uint64_t buys = 0;   // BUY decisions
  uint64_t sells = 0;  // SELL decisions
  uint64_t holds = 0;
  uint64_t hits = 0;  // BUY or SELL decisions the forward return agreed with
  uint64_t actions = 0;
};

// `epochs` passes over the windows that end at candle counts 25 to candles.size() - horizon: a
// forward return over `horizon` candles above `threshold` reinforces BUY on the window's tag, one
// below -threshold SELL, with strength min(|return| x 10, 1) and `rate`. Nothing for fewer than
// horizon + 25 candles.
void flybrain_train(FlyModel& model, std::span<const MarketCandle> candles, uint64_t epochs,
                    uint64_t horizon, float rate, float threshold);

// The decisions on the windows ending at candles start .. end - 1 that have a forward return of
// `horizon` candles within `candles` (and a non-zero close), scored against that return.
FlyEvaluation flybrain_evaluate(const FlyModel& model, std::span<const MarketCandle> candles,
                                size_t start, size_t end, uint64_t horizon);

}  // namespace vmr
