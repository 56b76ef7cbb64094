/*
 * Turns one command line into a loop of trades: run's own options are taken out of the words,
 * checked and read into RunSettings, and the words left over go to strategy_sim_exec on each
 * trading tick. Those leftover words are checked before the loop starts, so bad ones fail once and
 * not on every tick. With a brain, a gate first loads the weights, fetches candles and weighs the
 * decision's margin; a signal it cannot get ends as a skipped tick, not a failed one. Counters
 * kept across the ticks decide the closing line and the return value.
 */
#include "trading/strategy/run.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/shell_word.hpp"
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

// The text fields are views, not copies: they point at the command's own words or at literals, so
// those words must outlive the settings.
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

constexpr OptionSpec kBrainOption{"--brain", OptionKind::Value};
constexpr OptionSpec kBrainCoinOption{"--brain-coin", OptionKind::Value};
constexpr OptionSpec kBrainIntervalOption{"--brain-interval", OptionKind::Value};
constexpr OptionSpec kBrainMarginOption{"--brain-min-margin", OptionKind::Value};
constexpr OptionSpec kIntervalOption{"--interval", OptionKind::Value};
constexpr OptionSpec kMaxItersOption{"--max-iters", OptionKind::Value};
constexpr OptionSpec kLiveOption{"--live", OptionKind::Flag};
constexpr OptionSpec kRunOptions[] = {kBrainOption,       kBrainCoinOption, kBrainIntervalOption,
                                      kBrainMarginOption, kIntervalOption,  kMaxItersOption,
                                      kLiveOption};

// How run refuses its own options: the line when one stands last without its value (none: no
// line), and the line for a value it cannot take ("{value}" for the value; none: no line).
struct RunOptionWording {
  const OptionSpec* option;
  std::string_view missing;
  std::string_view invalid;
};
// `--live` has no row: a flag takes no value, so there is none to miss or to refuse.
constexpr RunOptionWording kRunOptionWordings[] = {
    {&kBrainOption, "Error: --brain requires a name (fly).\n",
     "Error: unknown --brain '{value}' (only 'fly').\n"},
    {&kBrainCoinOption, "", ""},
    {&kBrainIntervalOption, "", ""},
    {&kBrainMarginOption, "", "Error: invalid --brain-min-margin: {value}\n"},
    {&kIntervalOption, "Error: --interval requires a value in seconds.\n",
     "Error: invalid --interval value: {value}\n"},
    {&kMaxItersOption, "Error: --max-iters requires a value.\n",
     "Error: invalid --max-iters value: {value}\n"},
};

// Gives nullptr for `--live` and for a word that is not run's own; check_run_words takes that as
// nothing to refuse.
const RunOptionWording* run_option_wording(std::string_view name) {
  for (const RunOptionWording& w : kRunOptionWordings) {
    if (w.option->name == name) return &w;
  }
  return nullptr;
}

// Whether `value` is one run's option `name` can take.
bool run_value_fits(std::string_view name, std::string_view value) {
  if (name == kBrainOption.name) return value == "fly" || value == "flybrain";
  if (name == kBrainMarginOption.name) {
    // The margin must be finite because NaN would disable the gate: `d.margin < NaN` is false for
    // every margin, so each BUY or SELL would pass.
    const auto margin = parse_float<float>(value);
    return margin && std::isfinite(*margin);
  }
  if (name == kIntervalOption.name) return parse_decimal<uint64_t>(value).has_value();
  // The type is the one read_run_words reads the option with, so 4294967296, one past the largest
  // uint32_t, is refused here.
  if (name == kMaxItersOption.name) return parse_decimal<uint32_t>(value).has_value();
  return true;
}

// Run's options in line order: a value it cannot take, or one of its options standing last with
// no value (the scan leaves that among the exec words), is refused where it stands.
CommandResult check_run_words(const ScannedOptions& scanned) {
  return check_scanned_words(
      scanned, [](std::string_view option, std::string_view word) -> CommandResult {
        // `option` is empty for a word that none of run's options took, and such a word is looked
        // up by its own text. `--interval` standing last arrives as an empty option with the word
        // `--interval` and finds its row; `--preset` finds none and is left to the exec driver.
        const RunOptionWording* wording = run_option_wording(option.empty() ? word : option);
        if (wording == nullptr) return {};
        if (option.empty()) {
          stderr_write(wording->missing);
        } else if (!run_value_fits(option, word)) {
          print_filled(wording->invalid, {{"{value}", shown_word(word)}});
        } else {
          return {};
        }
        return fail(Error::InvalidArgument);
      });
}

// Run's own options out of `words`; every other word goes to the exec driver, in order.
Result<RunSettings> read_run_words(Args words) {
  auto scanned = scan_options(words, 0, kRunOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  if (auto checked = check_run_words(*scanned); !checked) return fail(checked.error());
  RunSettings s;
  s.brain = scanned->value(kBrainOption.name);
  s.brain_coin = scanned->value(kBrainCoinOption.name).value_or(s.brain_coin);
  s.brain_interval = scanned->value(kBrainIntervalOption.name).value_or(s.brain_interval);
  if (auto margin = scanned->value(kBrainMarginOption.name)) {
    // check_run_words has already refused a value that does not parse, which is what allows the
    // dereference. Keep the check ahead of this read.
    s.brain_min_margin = *parse_float<float>(*margin);
  }
  s.interval_s = scanned->number_as<uint64_t>(kIntervalOption.name).value_or(s.interval_s);
  s.max_ticks = scanned->number_as<uint32_t>(kMaxItersOption.name).value_or(s.max_ticks);
  s.live = scanned->has(kLiveOption.name);
  s.pass_through = scanned->positional();
  return s;
}

// Why the brain let a tick pass or not.
enum class BrainGate { Trade, Skip };

BrainGate brain_signal_unavailable(Error e) {
  eprint("  brain: signal unavailable ({}) — no trade\n", error_name(e));
  return BrainGate::Skip;
}

// Runs once per tick, cheapest step first: the weights are looked up before the candles, so an
// untrained market costs no request. Each early return is a Skip; only a BUY or SELL with enough
// margin falls through to Trade.
BrainGate run_brain_gate(const Settings& settings, const RunSettings& s, int64_t now_ms) {
  const auto path = flybrain_weights_path(s.brain_coin, s.brain_interval);
  if (!path) return brain_signal_unavailable(path.error());
  const auto loaded = flybrain_load_weights(*path);
  // Two layers are tested: the load itself may fail, or it may succeed and hold no model. Both end
  // in the advice to train.
  if (!loaded || !loaded->has_value()) {
    eprint(
        "  brain: untrained for {}-{} — no trade. Train first:\n"
        "         vmr flybrain train --coin {} --interval {}\n",
        shown_word(s.brain_coin), shown_word(s.brain_interval),
        pasted_word(s.brain_coin).value_or("<coin>"),
        pasted_word(s.brain_interval).value_or("<interval>"));
    return BrainGate::Skip;
  }
  const auto candles =
      fetch_candles(settings, s.brain_coin, s.brain_interval, kRunBrainCandles, now_ms);
  if (!candles) return brain_signal_unavailable(candles.error());
  // A short reply counts as no signal: 25 candles skip the tick, 26 are enough to decide on.
  if (candles->size() < kRunBrainMinCandles) {
    return brain_signal_unavailable(Error::InsufficientHistory);
  }
  const FlyDecision d = flybrain_decide(**loaded, candle_features(*candles));
  print_flybrain_verdict("  brain: ", d);
  if (d.action == FlyAction::Hold) {
    stderr_write("  brain: HOLD — no trade\n");
    return BrainGate::Skip;
  }
  // The comparison is strict, so a margin equal to the minimum trades.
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
    // Coin and interval are checked only with a brain, since nothing else here uses them. This
    // comes before the loop, ahead of their use in the weights path and the candle request.
    if (auto ok = check_flybrain_market_text("--brain-coin", s.brain_coin); !ok) return ok;
    if (auto ok = check_flybrain_market_text("--brain-interval", s.brain_interval); !ok) {
      return ok;
    }
  }
  // Every tick would fail on words the exec driver refuses; a loop of such ticks never ends.
  const auto exec_options = strategy_parse_options(s.pass_through);
  if (!exec_options) {
    // A request for help among the exec words ends the command as a success, without a tick.
    if (exec_options.error() == Error::HelpRequested) return {};
    return fail(exec_options.error());
  }
  if (!exec_options->preset) {
    print_preset_required();
    return fail(Error::InvalidArgument);
  }
  if (auto known = strategy_check_exec_words(s.pass_through, "vmr strategy run"); !known) {
    return known;
  }
  // An interval of 0 would leave no wait between ticks, so it is raised to one second.
  s.interval_s = std::max<uint64_t>(s.interval_s, 1);
  if (s.live) {
    print_live_warning(s.brain.has_value());
  } else if (!exec_options->dry_run) {
    // The flag is added only when the words lack it, and after they were checked. Without this
    // step a run that did not ask for `--live` would hand exec words with no dry-run flag.
    s.pass_through.push_back("--dry-run");
  }
  eprint("strategy run: mode={} interval={}s max-iters={}\n", s.live ? "LIVE" : "DRY-RUN",
         s.interval_s, s.max_ticks == 0 ? "infinite" : "finite");

  // Each tick is either a trading tick or a skipped one, so ticks = trading_ticks + skipped, and
  // failed never exceeds trading_ticks.
  uint64_t ticks = 0;
  uint64_t trading_ticks = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;
  std::optional<Error> last_error;
  for (uint64_t k = 1;; ++k) {
    eprint("\n-- tick {} --\n", k);
    ++ticks;
    // Without a brain the gate is not called at all, so such a tick needs neither weights nor
    // candles.
    if (!s.brain || run_brain_gate(ctx.settings(), s, ctx.now_ms()) == BrainGate::Trade) {
      ++trading_ticks;
      if (auto traded = strategy_sim_exec(ctx, s.pass_through); !traded) {
        eprint("  tick failed: {}\n", error_name(traded.error()));
        ++failed;
        last_error = traded.error();
      }
    } else {
      ++skipped;
    }
    // The limit is tested after the tick and before the wait: at least one tick runs, and the last
    // is not followed by a pause.
    if (s.max_ticks != 0 && k >= s.max_ticks) break;
    for (uint64_t second = 0; second < s.interval_s; ++second) ctx.sleep_ms(1000);
  }

  eprint("\nstrategy run finished: {} tick(s) ran, {} failed", ticks, failed);
  if (s.brain) eprint(", {} skipped by --brain {}", skipped, *s.brain);
  stderr_write(".\n");
  // Three ticks with one failed trade and two skips return that trade's error; three trades with
  // two failures succeed. The first test keeps a run of skips alone, where both counts are 0, from
  // counting as failed.
  if (trading_ticks > 0 && failed == trading_ticks && last_error) return fail(*last_error);
  return {};
}

}  // namespace vmr
