#include "trading/strategy/run.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "trading/flybrain/candles.hpp"
#include "trading/flybrain/model.hpp"
#include "trading/flybrain/weights_file.hpp"
#include "trading/strategy/exec.hpp"
#include "trading/strategy/options.hpp"
#include "trading/strategy/printers.hpp"

namespace vmr {
namespace {

// Candles the brain reads each tick, and the fewest it decides on.
constexpr uint64_t kRunBrainCandles = 200;
constexpr size_t kRunBrainMinCandles = 26;

struct RunSettings {
  uint64_t interval_s = 30;
  uint32_t max_ticks = 0;  // 0: no limit
  bool live = false;
  std::optional<std::string_view> brain;  // the name as given
  std::string_view brain_coin = "BTC";
  std::string_view brain_interval = "1h";
  float brain_min_margin = 0.02f;
  std::vector<std::string_view> pass_through;  // the exec driver's words
};

// The word after option words[i] as a decimal T, `i` moved onto it. Refused with InvalidArgument:
// no word ("missing"), or one that is not such a number ("Error: invalid <option> value: <word>").
template <std::integral T>
Result<T> run_whole_number(Args words, size_t& i, std::string_view missing,
                           std::string_view option) {
  if (i + 1 >= words.size()) {
    stderr_write(missing);
    return fail(Error::InvalidArgument);
  }
  const std::string_view text = words[++i];
  const auto value = parse_decimal<T>(text);
  if (!value) {
    eprint("Error: invalid {} value: {}\n", option, text);
    return fail(Error::InvalidArgument);
  }
  return *value;
}

Result<RunSettings> read_run_words(Args words) {
  RunSettings s;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const bool has_next = i + 1 < words.size();
    if (word == "--brain") {
      if (!has_next) {
        stderr_write("Error: --brain requires a name (fly).\n");
        return fail(Error::InvalidArgument);
      }
      const std::string_view name = words[++i];
      if (name != "fly" && name != "flybrain") {
        eprint("Error: unknown --brain '{}' (only 'fly').\n", name);
        return fail(Error::InvalidArgument);
      }
      s.brain = name;
    } else if (word == "--brain-coin" || word == "--brain-interval") {
      if (!has_next) return fail(Error::InvalidArgument);
      (word == "--brain-coin" ? s.brain_coin : s.brain_interval) = words[++i];
    } else if (word == "--brain-min-margin") {
      if (!has_next) return fail(Error::InvalidArgument);
      const std::string_view text = words[++i];
      const auto value = parse_float<float>(text);
      if (!value || !std::isfinite(*value)) {
        eprint("Error: invalid --brain-min-margin: {}\n", text);
        return fail(Error::InvalidArgument);
      }
      s.brain_min_margin = *value;
    } else if (word == "--interval") {
      auto value = run_whole_number<uint64_t>(words, i,
                                              "Error: --interval requires a value in "
                                              "seconds.\n",
                                              "--interval");
      if (!value) return fail(value.error());
      s.interval_s = *value;
    } else if (word == "--max-iters") {
      auto value = run_whole_number<uint32_t>(words, i, "Error: --max-iters requires a value.\n",
                                              "--max-iters");
      if (!value) return fail(value.error());
      s.max_ticks = *value;
    } else if (word == "--live") {
      s.live = true;
    } else {
      s.pass_through.push_back(word);
    }
  }
  return s;
}

// Why the brain let a tick pass or not.
enum class BrainGate { Trade, Skip };

BrainGate brain_signal_unavailable(Error e) {
  eprint("  brain: signal unavailable ({}) — no trade\n", error_name(e));
  return BrainGate::Skip;
}

BrainGate run_brain_gate(const RunSettings& s) {
  const auto path = flybrain_weights_path(s.brain_coin, s.brain_interval);
  if (!path) return brain_signal_unavailable(path.error());
  const auto loaded = flybrain_load_weights(*path);
  if (!loaded || !loaded->has_value()) {
    eprint(
        "  brain: untrained for {}-{} — no trade. Train first:\n"
        "         vmr flybrain train --coin {} --interval {}\n",
        s.brain_coin, s.brain_interval, s.brain_coin, s.brain_interval);
    return BrainGate::Skip;
  }
  const auto candles = fetch_candles(s.brain_coin, s.brain_interval, kRunBrainCandles);
  if (!candles) return brain_signal_unavailable(candles.error());
  if (candles->size() < kRunBrainMinCandles) {
    return brain_signal_unavailable(Error::InsufficientHistory);
  }
  const FlyDecision d = flybrain_decide(**loaded, candle_features(*candles));
  print_flybrain_verdict("  brain: ", d);
  if (d.action == FlyAction::Hold) {
    stderr_write("  brain: HOLD — no trade\n");
    return BrainGate::Skip;
  }
  if (d.margin < s.brain_min_margin) {
    eprint("  brain: margin {:.4f} < --brain-min-margin {:.4f} — no trade\n", d.margin,
           s.brain_min_margin);
    return BrainGate::Skip;
  }
  return BrainGate::Trade;
}

void print_live_warning(bool with_brain) {
  stderr_write("⚠️  LIVE MODE: each tick will SIGN AND SEND a real transaction.\n");
  if (!with_brain) return;
  stderr_write(
      "⚠️  --brain fly ON LIVE CAPITAL. The mushroom body has NO DEMONSTRATED EDGE:\n"
      "    out-of-sample directional accuracy measured 40-57% across markets\n"
      "    (SOL 1h 40.1%, BTC 4h 42.9% — BELOW a coin flip; BTC 1h 57.1%).\n"
      "    It has never been evaluated on PnL net of fees and slippage.\n"
      "    You are trading a signal that is not known to be better than random.\n");
}

}  // namespace

CommandResult strategy_run(const Context& ctx, Args words) {
  auto read = read_run_words(words);
  if (!read) return fail(read.error());
  RunSettings& s = *read;
  if (s.brain) {
    if (auto ok = check_flybrain_market_text("--brain-coin", s.brain_coin); !ok) return ok;
    if (auto ok = check_flybrain_market_text("--brain-interval", s.brain_interval); !ok) {
      return ok;
    }
  }
  // Every tick would fail on words the exec driver refuses; a loop of such ticks never ends.
  const auto exec_options = strategy_parse_options(s.pass_through);
  if (!exec_options) {
    if (exec_options.error() == Error::HelpRequested) return {};
    return fail(exec_options.error());
  }
  if (!exec_options->preset) {
    print_preset_required();
    return fail(Error::InvalidArgument);
  }
  s.interval_s = std::max<uint64_t>(s.interval_s, 1);
  if (s.live) {
    print_live_warning(s.brain.has_value());
  } else if (std::ranges::find(s.pass_through, "--dry-run") == s.pass_through.end()) {
    s.pass_through.push_back("--dry-run");
  }
  eprint("strategy run: mode={} interval={}s max-iters={}\n", s.live ? "LIVE" : "DRY-RUN",
         s.interval_s, s.max_ticks == 0 ? "infinite" : "finite");

  uint64_t ticks = 0;
  uint64_t trading_ticks = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;
  std::optional<Error> last_error;
  for (uint64_t k = 1;; ++k) {
    eprint("\n-- tick {} --\n", k);
    ++ticks;
    if (!s.brain || run_brain_gate(s) == BrainGate::Trade) {
      ++trading_ticks;
      if (auto traded = strategy_sim_exec(ctx, s.pass_through); !traded) {
        eprint("  tick failed: {}\n", error_name(traded.error()));
        ++failed;
        last_error = traded.error();
      }
    } else {
      ++skipped;
    }
    if (s.max_ticks != 0 && k >= s.max_ticks) break;
    for (uint64_t second = 0; second < s.interval_s; ++second) sleep_ms(1000);
  }

  eprint("\nstrategy run finished: {} tick(s) ran, {} failed", ticks, failed);
  if (s.brain) eprint(", {} skipped by --brain {}", skipped, *s.brain);
  stderr_write(".\n");
  if (trading_ticks > 0 && failed == trading_ticks && last_error) return fail(*last_error);
  return {};
}

}  // namespace vmr
