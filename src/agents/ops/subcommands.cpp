// The `ops` family: a one-screen view of the user's hosted trading agents (once, or redrawn with
// --watch) and of the Mirelta cluster's registry (--registry).
#include <fmt/format.h>
#include <unistd.h>

#include <cctype>

#include "agents/agents.hpp"
#include "agents/ops/local_agents.hpp"
#include "agents/ops/ops_command.hpp"
#include "agents/ops/render.hpp"
#include "agents/ops/snapshot.hpp"
#include "core/args.hpp"
#include "core/live_view.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace ops {
namespace {

constexpr uint64_t kMinIntervalS = 5;
constexpr uint64_t kMaxIntervalS = 60;
constexpr uint16_t kDefaultWidth = 100;

constexpr std::string_view kWatchEnter = "\x1b[?1049h";  // alternate screen
constexpr std::string_view kWatchClear = "\x1b[2J\x1b[H";
constexpr std::string_view kWatchLeave = "\x1b[?1049l";  // normal screen

// The family takes options only; its table carries the usage text.
constexpr SubcommandTable kOpsTable = {
    .family = "ops",
    .rows = {},
    .usage_head =
        "vmr ops — birdview over Velmor trading agents\n"
        "\n"
        "  vmr ops                 one snapshot of your agent fleet\n"
        "  vmr ops --watch [secs]  redraw every N seconds (default 5, 5..60)\n"
        "                          floor is 5: each redraw wakes one\n"
        "                          Durable Object PER AGENT\n"
        "  vmr ops --registry      the mirelta AEA registry — a DIFFERENT\n"
        "                          population, not Velmor agents\n"
        "  vmr ops --width <cols>  render width (default 100)\n"
        "\n",
};

Result<void> write_out(std::string_view text) {
  if (!stdout_write(text)) return fail(Error::BrokenPipe);
  return {};
}

bool begins_with_digit(std::string_view word) {
  return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]));
}

}  // namespace

Result<OpsArgs> parse_ops_args(Args args) {
  static constexpr OptionSpec kWatchOption{"--watch", OptionKind::OptionalValue, "-w",
                                           begins_with_digit};
  static constexpr OptionSpec kOptions[] = {
      {"--registry", OptionKind::Flag},
      kWatchOption,
      {"--width", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
      kHelpOption,
  };
  auto scanned = scan_options(args, 0, kOptions);
  if (!scanned) return fail(scanned.error());
  // The seconds of --watch, taken only when they begin with a digit, are refused as the scan
  // refuses a strict number's.
  if (auto checked = check_scanned_words(
          *scanned,
          number_option_check(kWatchOption, "Error: Invalid value for --watch: '{value}'\n"));
      !checked) {
    return fail(checked.error());
  }
  OpsArgs parsed;
  parsed.registry = scanned->has("--registry");
  parsed.watch = scanned->has(kWatchOption.name);
  // A later --watch without seconds keeps the seconds given before it.
  if (const auto seconds = scanned->values(kWatchOption.name); !seconds.empty()) {
    parsed.interval_s =
        std::clamp(*parse_decimal<uint64_t>(seconds.back()), kMinIntervalS, kMaxIntervalS);
  }
  parsed.width = scanned->number_as<uint16_t>("--width").value_or(kDefaultWidth);
  parsed.help = scanned->has(kHelpOption.name);
  return parsed;
}

std::string ops_usage_text(const Settings& settings) {
  return subcommand_usage_text(kOpsTable) + "  needs a Velmor key: vmr agent login " +
         shown_word(settings.value(Setting::ApiKeyPrefix)) + "...  (or VELMOR_KEY)\n";
}

// Why a snapshot holds no fleet: no key, a key the service refused, or no usable reply.
Result<void> snapshot_outcome(const OpsSnapshot& snapshot) {
  if (!snapshot.key_accepted) {
    return fail(snapshot.reached ? Error::AuthenticationFailed : Error::MissingKey);
  }
  if (!snapshot.reached) return fail(Error::ServerUnreachable);
  return {};
}

Result<void> ops_command(const Context& ctx, uint16_t width) {
  const OpsSnapshot snapshot = ops_fetch_snapshot(ctx.settings());
  if (auto written = write_out(ops_render(ctx.settings(), snapshot, ctx.now_ms(), width)); !written)
    return written;
  auto local = ops_scan_local_agents();
  std::string block;
  ops_print_local_agents(block, local ? &*local : nullptr, width);
  ops_write_rule(block, "═", ops_frame_width(width));
  if (auto written = write_out(block); !written) return written;
  // The frame says why the fleet is unknown; the exit status says that it is.
  return snapshot_outcome(snapshot);
}

Result<void> ops_watch(const Context& ctx, uint16_t width, uint64_t interval_s) {
  LiveSignalGuard guard(STDOUT_FILENO, kWatchLeave);
  Result<void> step = write_out(kWatchEnter);
  while (step) {
    step = write_out(kWatchClear);
    // A failed fetch is shown in the frame and tried again at the next redraw.
    if (step) {
      step = ops_command(ctx, width);
      if (!step && step.error() != Error::BrokenPipe) step = {};
    }
    if (step)
      step = write_out(fmt::format("\n  refreshing every {}s · Ctrl-C to exit\n", interval_s));
    if (step) ctx.sleep_ms(interval_s * 1000);
  }
  (void)write_out(kWatchLeave);
  return step;
}

}  // namespace ops

CommandResult run_ops_command(const Context& ctx, Args args) {
  auto scanned = ops::parse_ops_args(args);
  if (!scanned) return fail(scanned.error());
  const ops::OpsArgs& parsed = *scanned;
  if (parsed.help) return ops::write_out(ops::ops_usage_text(ctx.settings()));
  if (parsed.registry) return ops::ops_registry_view(ctx, parsed.width);
  if (parsed.watch) return ops::ops_watch(ctx, parsed.width, parsed.interval_s);
  return ops::ops_command(ctx, parsed.width);
}

}  // namespace vmr
