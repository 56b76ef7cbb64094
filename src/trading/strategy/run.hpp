// `vmr strategy run`: a preset looped as a trading agent. Every tick runs the `exec` driver with
// the words it was given, in dry-run mode unless `--live`, then waits a fixed interval
// (core/clock.hpp). With `--brain fly` a tick trades only on an explicit BUY or SELL of the
// flybrain predictor whose margin reaches the minimum; otherwise it is skipped with its reason.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The words after `run`. Option errors fail before the first tick (InvalidArgument), as do exec
// words that strategy_parse_options refuses, a missing `--preset` and a word exec's option table
// does not take (strategy_check_exec_words). The loop succeeds when it reaches its tick limit,
// unless trading ticks ran and every one of them failed: then it gives the last one's error.
// Ticks the brain skipped are not failures.
CommandResult strategy_run(const Context& ctx, Args words);

}  // namespace vmr
