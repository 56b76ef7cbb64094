// `flybrain demo` and `flybrain selftest`: the circuit shown and checked offline.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "trading/flybrain/candles.hpp"
#include "trading/flybrain/commands.hpp"
#include "trading/flybrain/model.hpp"
#include "trading/flybrain/training.hpp"
#include "trading/flybrain/weights_file.hpp"

namespace vmr {
namespace {

// A bullish input, a near neighbour of it (index 3 moved to `neighbour_3`), and its negation.
struct DemoInputs {
  FlyFeatures bull{};
  FlyFeatures near{};
  FlyFeatures bear{};
};

// Indices other than 2, 3 and 9 stay 0 in all three vectors. The copy into `near` has to come
// before its index 3 is overwritten, so that with `neighbour_3` = 0.32 the two inputs differ by
// just 0.02 in one feature (0.30 against 0.32).
DemoInputs demo_inputs(float neighbour_3) {
  DemoInputs in;
  in.bull[2] = 0.8f;
  in.bull[3] = 0.3f;
  in.bull[9] = 1.2f;
  in.near = in.bull;
  in.near[3] = neighbour_3;
  // Negating every feature also negates the mean and leaves the deviation unchanged, so the
  // z-scores and cell activations change sign. The cells most active for `bull` are therefore the
  // least active for `bear`, which makes it the far case.
  for (size_t i = 0; i < kFlyInputs; ++i) in.bear[i] = -in.bull[i];
  return in;
}

// Compares each cell with those before it, which covers every pair once. The range test comes
// first, and either failure ends the check.
bool tag_in_range_and_distinct(const FlyTag& tag) {
  for (size_t i = 0; i < tag.size(); ++i) {
    if (tag[i] >= kFlyCells) return false;
    for (size_t j = 0; j < i; ++j) {
      if (tag[i] == tag[j]) return false;
    }
  }
  return true;
}

// Prices rising 1 % a candle to candle 99, then falling 1 % a candle, open = close.
std::vector<MarketCandle> rise_then_fall(size_t n) {
  std::vector<MarketCandle> candles(n);
  double p = 100;
  for (size_t d = 0; d < n; ++d) {
    // The first candle keeps the price of 100. Candles 1 to 99 multiply it by 1.01, up to a peak
    // of about 268, and candle 100 is the first to fall.
    if (d > 0) p *= d < 100 ? 1.01 : 0.99;
    candles[d] = {.open_time_ms = static_cast<int64_t>(d),
                  .open = p,
                  .high = p * 1.001,
                  .low = p * 0.999,
                  .close = p,
                  .volume = 1000};
  }
  return candles;
}

bool check_training() {
  const std::vector<MarketCandle> candles = rise_then_fall(200);
  FlyModel model = flybrain_init_projection(kFlySeed);
  // Four rising candles return about +4.1 % and four falling ones about -3.9 %. Both lie well
  // beyond the 0.001 threshold, so windows on either slope reinforce with a strength of about 0.4.
  flybrain_train(model, candles, 20, 4, 0.05f, 0.001f);
  const std::span<const MarketCandle> all(candles);
  // The prefixes end at candle 59, inside the rise, and at candle 169, inside the fall, so one
  // trained model must give opposite answers.
  return flybrain_decide(model, candle_features(all.first(60))).action == FlyAction::Buy &&
         flybrain_decide(model, candle_features(all.first(170))).action == FlyAction::Sell;
}

// Sets one positive and one negative weight in different rows, so that a lost sign, a swapped row
// or a shifted cell shows up in the comparison. The projection is not compared.
bool check_weights_roundtrip() {
  FlyModel model = flybrain_init_projection(kFlySeed);
  model.weights[1][7] = 0.123f;
  model.weights[2][300] = -0.456f;
  // A relative path: the check needs a working directory it can write to.
  const std::string path = "flybrain-selftest.weights";
  const bool saved = flybrain_save_weights(model, path).has_value();
  const auto loaded = flybrain_load_weights(path);
  // The file is deleted before any result is examined, so the early return below leaves nothing
  // behind.
  std::remove(path.c_str());
  // The load result has two layers, and both must hold a value before the double dereference in
  // the loop.
  if (!saved || !loaded || !loaded->has_value()) return false;
  for (size_t c = 0; c < kFlyOutputs; ++c) {
    for (size_t j = 0; j < kFlyCells; ++j) {
      if (std::fabs((*loaded)->weights[c][j] - model.weights[c][j]) > 1e-6f) return false;
    }
  }
  return true;
}

}  // namespace

// Counts the failure instead of stopping, so one run reports every check even when an early one
// fails.
void selftest_report(size_t& failures, bool passed, std::string_view name) {
  eprint("  [{}] {}\n", passed ? "PASS" : "FAIL", name);
  if (!passed) ++failures;
}

// Prints its figures and returns success whatever they are; `flybrain_selftest` is where similar
// properties decide pass or fail.
CommandResult flybrain_demo(const Context&, Args) {
  FlyModel model = flybrain_init_projection(kFlySeed);
  eprint("flybrain demo — mushroom-body circuit ({}->{}->top{})\n\n", kFlyInputs, kFlyCells,
         kFlyActiveCells);
  const DemoInputs in = demo_inputs(0.32f);
  // The tags depend on the projection alone. Reinforcement changes just the weights, so tags taken
  // here still match what `flybrain_decide` computes after the learning loop.
  const FlyTag bull = fly_hash(model, in.bull);
  const FlyTag near = fly_hash(model, in.near);
  const FlyTag bear = fly_hash(model, in.bear);
  eprint("1) Sparsity: tag = {} active of {} cells ({}% sparse)\n", kFlyActiveCells, kFlyCells,
         kFlySparsityPercent);
  eprint(
      "2) Locality-sensitive hashing (tag overlap):\n"
      "     bull vs bull' (near):  {:.0f}%  (should be HIGH)\n"
      "     bull vs bear (far):    {:.0f}%  (should be LOW)\n",
      tag_overlap(bull, near) * 100.0f, tag_overlap(bull, bear) * 100.0f);
  stderr_write("3) Valence learning (DAN reinforcement):\n");
  eprint("     before: bull=>{}  bear=>{}\n",
         fly_action_name(flybrain_decide(model, in.bull).action),
         fly_action_name(flybrain_decide(model, in.bear).action));
  // Twenty rounds of 1.0 x 0.05 add about 1.0 to each tagged cell. The BUY sum for `bull` becomes
  // about 32, while its SELL sum grows only through cells it shares with `bear`.
  for (int round = 0; round < 20; ++round) {
    mbon_reinforce(model, bull, FlyAction::Buy, 1.0f, 0.05f);
    mbon_reinforce(model, bear, FlyAction::Sell, 1.0f, 0.05f);
  }
  const FlyDecision after_bull = flybrain_decide(model, in.bull);
  const FlyDecision after_bear = flybrain_decide(model, in.bear);
  // No round reinforced this input. Its answer comes from the cells its tag shares with the two
  // trained tags.
  const FlyDecision after_near = flybrain_decide(model, in.near);
  eprint(
      "     after:  bull=>{} ({:.0f}%)  bear=>{} ({:.0f}%)\n"
      "     generalization: bull' (unseen near-neighbour) => {} ({:.0f}%)\n",
      fly_action_name(after_bull.action), after_bull.confidence * 100.0f,
      fly_action_name(after_bear.action), after_bear.confidence * 100.0f,
      fly_action_name(after_near.action), after_near.confidence * 100.0f);
  stderr_write(
      "\n  The brain learned BUY on bullish / SELL on bearish, and TRANSFERRED\n"
      "  the bullish valence to an unseen near-neighbour — the fly's odor\n"
      "  generalization, applied to market states.\n");
  return {};
}

// Each check builds its own model, so weights learned in one cannot sway another. The fixed seeds
// make a failure repeatable.
CommandResult flybrain_selftest(const Context&, Args) {
  stderr_write("flybrain selftest:\n");
  size_t failures = 0;

  FlyFeatures ramp;
  for (size_t i = 0; i < kFlyInputs; ++i) ramp[i] = static_cast<float>(i);
  selftest_report(failures, tag_in_range_and_distinct(fly_hash(flybrain_init_projection(1), ramp)),
                  "sparsity: K distinct winners in range");

  const FlyModel m42 = flybrain_init_projection(42);
  FlyFeatures probe{};
  probe[3] = 0.7f;
  probe[8] = -0.2f;
  selftest_report(failures, fly_hash(m42, probe) == fly_hash(m42, probe),
                  "determinism: same input -> same tag");

  const FlyModel m7 = flybrain_init_projection(7);
  const DemoInputs in = demo_inputs(0.33f);
  const FlyTag bull = fly_hash(m7, in.bull);
  const float near = tag_overlap(bull, fly_hash(m7, in.near));
  const float far = tag_overlap(bull, fly_hash(m7, in.bear));
  // Overlap moves in steps of 1/32, so more than 0.5 means at least 17 shared cells.
  selftest_report(failures, far < near && near > 0.5f,
                  "locality-sensitive: near overlap > far overlap");

  FlyModel m9 = flybrain_init_projection(9);
  FlyFeatures odour{};
  odour[2] = 0.9f;
  odour[9] = 1.0f;
  const FlyTag tag = fly_hash(m9, odour);
  // Raises each BUY weight of the tag to about 30 x 0.05 = 1.5, against 0 for the other two
  // actions.
  for (int i = 0; i < 30; ++i) mbon_reinforce(m9, tag, FlyAction::Buy, 1.0f, 0.05f);
  const bool learned = flybrain_decide(m9, odour).action == FlyAction::Buy;
  // Takes about 5.0 off each of those weights, leaving about -3.5. BUY then falls below the
  // untouched rows, whose sums are still 0.
  for (int i = 0; i < 100; ++i) mbon_reinforce(m9, tag, FlyAction::Buy, -1.0f, 0.05f);
  const bool unlearned = flybrain_decide(m9, odour).action != FlyAction::Buy;
  selftest_report(failures, learned && unlearned,
                  "valence learning: reward potentiates, punishment depresses");

  selftest_report(failures, check_training(),
                  "training: learns BUY in uptrend, SELL in downtrend (real loop)");
  selftest_report(failures, check_weights_roundtrip(),
                  "weights: save/load roundtrip preserves MBONs");

  // Tested after the last check, so the count covers them all.
  if (failures > 0) {
    eprint("\n{} FAILED.\n", failures);
    return fail(Error::SelfTestFailed);
  }
  stderr_write("\nALL PASS — mushroom-body circuit verified.\n");
  return {};
}

}  // namespace vmr
