/*
 * Replays a candle series in time order, once to teach a model and once to score it. Both loops
 * build features from the candles up to a moment and judge them by the close `horizon` candles
 * later, so features do not include the outcome. Training changes weights alone; evaluation
 * changes nothing in the model.
 */
#include "trading/flybrain/training.hpp"

#include <algorithm>
#include <cmath>

namespace vmr {

void flybrain_train(FlyModel& model, std::span<const MarketCandle> candles, uint64_t epochs,
                    uint64_t horizon, float rate, float threshold) {
  const size_t n = candles.size();
  // A horizon this long leaves no window (and would overflow the sums below).
  if (horizon > n || n - horizon < kFlyFirstWindow) return;
  for (uint64_t epoch = 0; epoch < epochs; ++epoch) {
    // `e` is a prefix length, so candle `e - 1` is the newest. At `e = n - horizon` the forward
    // close is the last candle, `n - 1`.
    for (size_t e = kFlyFirstWindow; e <= n - horizon; ++e) {
      const FlyTag tag = fly_hash(model, candle_features(candles.first(e)));
      const double c = candles[e - 1].close;
      if (c == 0) continue;
      const double r = (candles[e - 1 + horizon].close - c) / c;
      // A 2 % move gives strength 0.2; moves of 10 % or more give the full 1.0.
      const auto strength = static_cast<float>(std::min(std::fabs(r) * 10, 1.0));
      // Returns within the threshold teach nothing, and the HOLD row is not reinforced in either
      // branch.
      if (r > threshold) {
        mbon_reinforce(model, tag, FlyAction::Buy, strength, rate);
      } else if (r < -threshold) {
        mbon_reinforce(model, tag, FlyAction::Sell, strength, rate);
      }
    }
  }
}

FlyEvaluation flybrain_evaluate(const FlyModel& model, std::span<const MarketCandle> candles,
                                size_t start, size_t end, uint64_t horizon) {
  FlyEvaluation ev;
  const size_t n = candles.size();
  for (size_t i = start; i < end && i < n; ++i) {
    // Subtracting cannot wrap, as `i < n`, whereas `i + horizon` could. With 100 candles and
    // horizon 4 the last one scored is 95.
    if (horizon >= n - i) break;  // i + horizon < n no longer holds
    const double c = candles[i].close;
    if (c == 0) continue;
    const FlyDecision d = flybrain_decide(model, candle_features(candles.first(i + 1)));
    if (d.action == FlyAction::Hold) {
      ++ev.holds;
      continue;
    }
    ++ev.actions;
    const double r = (candles[i + horizon].close - c) / c;
    if (d.action == FlyAction::Buy) {
      ++ev.buys;
      // An unchanged price is a miss for BUY and SELL alike.
      if (r > 0) ++ev.hits;
    } else {
      ++ev.sells;
      if (r < 0) ++ev.hits;
    }
  }
  return ev;
}

}  // namespace vmr
