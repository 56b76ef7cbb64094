// `vmr pool candles` (alias `chart`): coloured candlestick charts of up to eight pools, drawn once
// or redrawn at an interval on the terminal's alternate screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/config.hpp"
#include "core/context.hpp"
#include "pool/candle_chart.hpp"

namespace vmr {

// vmr pool candles <address>... [options] (also "chart"); the handler receives the words after the
// subcommand word.
CommandResult pool_candles(const Context& ctx, Args words);

// Terminal sequences of the live view.
inline constexpr std::string_view kLiveEnter =
    "\x1b[?1049h\x1b[?25l";                                      // alternate screen, no cursor
inline constexpr std::string_view kLiveClear = "\x1b[2J\x1b[H";  // clear, cursor home
inline constexpr std::string_view kLiveLeave = "\x1b[?25h\x1b[?1049l";  // cursor back, main screen

// Fetches and draws one chart per address, in order, an empty line before every chart but the
// first. A pool that cannot be drawn (bad address, failed or empty read, not a pool) prints its
// own line and the next one is drawn; it always completes. Each chart is one message. Gives the
// error of the first pool that could not be drawn (InvalidAddress, RpcError, AccountNotFound, or
// the decoder's), else success: what printed an error never ends as a success. The configuration
// of `ctx` must have resolved; the reads wait on the Context's seams.
CommandResult render_candle_charts(const Context& ctx, std::span<const std::string_view> addresses,
                                   bool daily, uint64_t moving_average, unsigned height);

// The live view: switches to the alternate screen with the cursor hidden, then clears, draws
// every chart afresh, writes the footer and sleeps the interval (the Context's sleeper), pass after
// pass. SIGINT and SIGTERM put the terminal back (kLiveLeave, written straight to standard error)
// and then end the process by that same signal, so its parent sees the usual status. Without
// `max_passes` it never returns. With it (tests), it stops after that many passes without a
// final sleep, writes kLiveLeave, puts the previous signal handlers back and returns.
void run_live_candle_charts(const Context& ctx, const CandleArgs& args,
                            std::optional<uint64_t> max_passes);

}  // namespace vmr
