// `vmr pool candles` and `vmr pool chart`.
#include "pool/candles.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <limits>

#include "core/base58.hpp"
#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/live_view.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "pool/pool_read.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr std::string_view kUsageLine =
    "Usage: vmr pool candles <address>... [--live] [--daily] [--interval N]\n";

// Draws one chart, or says why not and gives why: a bad address (InvalidAddress), a failed read
// (RpcError), an absent account (AccountNotFound) or one that is not a pool.
CommandResult draw_one(const RpcClient& client, const Pubkey& program_id, std::string_view text,
                       bool daily, uint64_t moving_average, unsigned height) {
  // The word is decoded before any request is made, so a mistyped address costs no trip to the
  // node.
  auto key = pubkey_from_base58(text);
  if (!key) {
    stderr_write(fmt::format("  Invalid pool address: {}\n", shown_address_word(text)));
    return fail(Error::InvalidAddress);
  }
  auto pool = read_pool(client, program_id, *key, text, kViewPoolRead);
  if (!pool) return fail(pool.error());
  stderr_write(render_candle_chart(text, *pool, daily, moving_average, height));
  return {};
}

// Turns seconds into the milliseconds the sleeper takes, clamping instead of wrapping: 7 gives
// 7000, and anything above 18446744073709551 gives the largest uint64_t. Without the clamp such a
// product would wrap round to an unrelated, shorter wait.
uint64_t interval_ms(uint64_t seconds) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return seconds > kMax / 1000 ? kMax : seconds * 1000;
}

}  // namespace

CommandResult render_candle_charts(const Context& ctx, std::span<const std::string_view> addresses,
                                   bool daily, uint64_t moving_average, unsigned height) {
  // The configuration is dereferenced unchecked, which is why pool_candles tests it before either
  // way of drawing.
  const Config& config = *ctx.config();
  const RpcClient client = ctx.rpc_client(config);
  CommandResult first_failure;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) print_newline();
    auto drawn = draw_one(client, config.program_id, addresses[i], daily, moving_average, height);
    // A default CommandResult is a success, so `first_failure` tests true until a pool fails and
    // false from then on. If the second pool gives InvalidAddress and the third RpcError,
    // InvalidAddress is kept.
    if (!drawn && first_failure) first_failure = drawn;
  }
  return first_failure;
}

void run_live_candle_charts(const Context& ctx, const CandleArgs& args,
                            std::optional<uint64_t> max_passes) {
  const size_t n = args.addresses.size();
  const unsigned height = candle_chart_height(n);
  const std::string footer =
      fmt::format("\n  \x1b[2mlive · {}s · {} pool{} · Ctrl-C to stop\x1b[0m",
                  args.interval_seconds, n, n == 1 ? "" : "s");
  // The guard stands before the switch of screens, so a signal that arrives right after the switch
  // already finds its handlers in place.
  LiveSignalGuard guard(STDERR_FILENO, kLiveLeave);
  stderr_write(kLiveEnter);
  for (uint64_t pass = 1;; ++pass) {
    stderr_write(kLiveClear);
    // A pass that could not reach the node has said so in place of its charts; the next pass tries
    // again.
    (void)render_candle_charts(ctx, args.addresses, args.daily, args.moving_average, height);
    stderr_write(footer);
    // The test sits between the drawing and the sleep: a limit of 3 gives three passes and two
    // sleeps, and a limit of 0 still draws one pass.
    if (max_passes && pass >= *max_passes) break;
    ctx.sleep_ms(interval_ms(args.interval_seconds));
  }
  stderr_write(kLiveLeave);
}

CommandResult pool_candles(const Context& ctx, Args words) {
  const auto args = parse_candle_args(words);
  if (!args) return fail(args.error());
  const CandleArgs& parsed = *args;
  if (parsed.addresses.empty()) {
    StderrLock lock;
    lock.write("Error: at least one pool address required\n");
    lock.write(kUsageLine);
    return fail(Error::MissingArgument);
  }
  const auto& config = ctx.config();
  // Checked ahead of the live branch, so a configuration that did not resolve ends the command
  // before the terminal is switched.
  if (!config) return fail(config.error());
  if (parsed.live) {
    run_live_candle_charts(ctx, parsed, std::nullopt);
    return {};
  }
  return render_candle_charts(ctx, parsed.addresses, parsed.daily, parsed.moving_average,
                              candle_chart_height(parsed.addresses.size()));
}

}  // namespace vmr
