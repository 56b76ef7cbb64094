// `flybrain train`: a fresh model trained on the head of a coin's candles, scored in and out of
// sample, and saved where `decide --coin` and `strategy run --brain fly` look for it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "trading/flybrain/candles.hpp"
#include "trading/flybrain/commands.hpp"
#include "trading/flybrain/model.hpp"
#include "trading/flybrain/training.hpp"
#include "trading/flybrain/weights_file.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kTrainOptions[] = {
    {"--split", OptionKind::Value},    {"--coin", OptionKind::Value},
    {"--interval", OptionKind::Value}, {"--lookback", OptionKind::Value},
    {"--epochs", OptionKind::Value},   {"--horizon", OptionKind::Value},
    {"--lr", OptionKind::Value},       {"--thr", OptionKind::Value},
    {"--out", OptionKind::Value},
};

// Beyond the first window, the trainer needs this many candles more than the horizon.
constexpr uint64_t kTrainSpare = 26;
// In-sample scoring starts at the first full window.
constexpr size_t kTrainScoreStart = 24;

// The defaults apply to options that are not given. `coin` and `interval` are views, so the text
// behind them must outlive this struct.
struct TrainSettings {
  std::string_view coin = "BTC";
  std::string_view interval = "1h";
  uint64_t lookback = 500;
  uint64_t epochs = 30;
  uint64_t horizon = 4;
  float rate = 0.05f;
  float threshold = 0.001f;
  float split = 0.7f;
};

// A finite f32 value of `option`, else `fallback` (a malformed value keeps the default).
float finite_option(const ScannedOptions& scanned, std::string_view option, float fallback) {
  const auto text = scanned.value(option);
  if (!text) return fallback;
  const auto value = parse_float<float>(*text);
  return value && std::isfinite(*value) ? *value : fallback;
}

// Holds are not part of the ratio: 13 hits in 20 actions are 65 %, however many holds there were.
// With no actions the result is 0 rather than a division by 0.
double accuracy_percent(const FlyEvaluation& ev) {
  return ev.actions == 0 ? 0.0
                         : static_cast<double>(ev.hits) / static_cast<double>(ev.actions) * 100.0;
}

void print_evaluation(std::string_view label, const FlyEvaluation& ev, std::string_view end) {
  eprint("  {}acc {:.1f}% ({}/{})  actions buy={} sell={} hold={}{}", label, accuracy_percent(ev),
         ev.hits, ev.actions, ev.buys, ev.sells, ev.holds, end);
}

}  // namespace

// Arguments are checked before any candles are fetched, and the weights are saved after all
// reports are printed. An error on the way therefore returns before a file is written, while a
// failed save still leaves the accuracy figures on screen.
CommandResult flybrain_train_command(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kTrainOptions);
  if (!scanned) return fail(scanned.error());
  TrainSettings s;
  s.coin = scanned->value("--coin").value_or(s.coin);
  s.interval = scanned->value("--interval").value_or(s.interval);
  s.lookback = scanned->number_or("--lookback", s.lookback);
  s.epochs = scanned->number_or("--epochs", s.epochs);
  s.horizon = scanned->number_or("--horizon", s.horizon);
  s.rate = finite_option(*scanned, "--lr", s.rate);
  s.threshold = finite_option(*scanned, "--thr", s.threshold);
  s.split = finite_option(*scanned, "--split", s.split);
  // Both texts are checked before they reach `fetch_candles` and, later, `flybrain_weights_path`.
  if (auto ok = check_flybrain_market_text("--coin", s.coin); !ok) return ok;
  if (auto ok = check_flybrain_market_text("--interval", s.interval); !ok) return ok;
  const int64_t now = ctx.now_ms();
  if (!candle_lookback_fits(s.lookback, s.interval, now)) {
    eprint("Error: --lookback {} reaches back before 1970; ask for fewer candles.\n", s.lookback);
    return fail(Error::InvalidArgument);
  }

  eprint("flybrain train: fetching {} {} candles for {}...\n", s.lookback, s.interval, s.coin);
  auto fetched = fetch_candles(ctx.settings(), s.coin, s.interval, s.lookback, now);
  if (!fetched) return fail(fetched.error());
  const std::span<const MarketCandle> candles(*fetched);
  const size_t n = candles.size();
  // The sum stops at the largest value instead of wrapping. A huge `--horizon` would otherwise
  // wrap to a small `need` and pass the test below; the default horizon of 4 needs 30 candles.
  const uint64_t need = s.horizon > std::numeric_limits<uint64_t>::max() - kTrainSpare
                            ? std::numeric_limits<uint64_t>::max()
                            : s.horizon + kTrainSpare;
  if (n < need) {
    eprint("not enough candles ({}) to train (need > {}).\n", n, need);
    return fail(Error::InsufficientData);
  }

  // `finite_option` has already replaced NaN, which `std::clamp` would let through.
  const float split = std::clamp(s.split, 0.1f, 1.0f);
  // 500 candles at 0.7 are cut at 350. Of 40 candles at 0.1 the share would be 4, so it is raised
  // to the 30 that horizon 4 needs.
  const auto raw_cut =
      std::max<uint64_t>(static_cast<uint64_t>(split * static_cast<float>(n)), need);
  // Keeps the cut within the series, as `first(cut)` requires, even if float rounding of a large
  // `n` goes upward.
  const size_t cut = static_cast<size_t>(std::min<uint64_t>(raw_cut, n));

  // Each run starts from zero weights and does not continue from a saved file.
  FlyModel model = flybrain_init_projection(kFlySeed);
  // The trainer sees just the first `cut` candles, and its forward prices come from them too, so
  // nothing from the held-out tail reaches the weights.
  flybrain_train(model, candles.first(cut), s.epochs, s.horizon, s.rate, s.threshold);
  const FlyEvaluation in_sample =
      flybrain_evaluate(model, candles, kTrainScoreStart, cut, s.horizon);
  // Decisions start at candle `cut`, though their windows may reach back before it. With `cut`
  // equal to `n` the loop does not run and all counts stay 0.
  const FlyEvaluation out_of_sample = flybrain_evaluate(model, candles, cut, n, s.horizon);
  // Uses the whole series for the features, so the signal is for the newest candle, while the
  // weights still come from the head.
  const FlyDecision latest = flybrain_decide(model, candle_features(candles));

  eprint("  trained {} epochs on candles[0..{}] of {} (horizon {}, lr {:.3f}, thr {:.4f})\n",
         s.epochs, cut, n, s.horizon, s.rate, s.threshold);
  print_evaluation("in-sample:     ", in_sample, "\n");
  // Reached with a split of 1.0, or when `need` takes up the whole series, as with 30 candles and
  // horizon 4.
  if (raw_cut >= n) {
    stderr_write(
        "  OUT-OF-SAMPLE: none (trained on full series; pass --split 0.7 for a holdout)\n");
  } else {
    print_evaluation("OUT-OF-SAMPLE: ", out_of_sample, "  <- the number that matters\n");
    // The first test keeps the division away from 0 actions. The limit is inclusive: 13 hits in 25
    // actions are 0.52 and still bring the verdict.
    if (out_of_sample.actions > 0 &&
        static_cast<double>(out_of_sample.hits) / static_cast<double>(out_of_sample.actions) <=
            0.52) {
      stderr_write(
          "  VERDICT: out-of-sample <=52% ~ coin-flip — no demonstrated edge on this feature "
          "set.\n");
    }
  }
  print_flybrain_verdict("  LATEST signal: ", latest);

  std::string path;
  // An explicit path is used as given; otherwise coin and interval determine the name.
  if (const auto out = scanned->value("--out")) {
    path = *out;
  } else {
    auto named = flybrain_weights_path(s.coin, s.interval);
    if (!named) return fail(named.error());
    path = std::move(*named);
  }
  if (auto saved = flybrain_save_weights(model, path); !saved) return fail(saved.error());
  eprint("  weights saved -> {}\n", path);
  stderr_write(
      "\n  NOTE: directional accuracy is NOT profitability — it ignores fees and\n"
      "        slippage. Signal only; act via `vmr strategy run` (dry-run default).\n");
  return {};
}

}  // namespace vmr
