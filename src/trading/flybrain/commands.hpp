// The subcommands of `vmr flybrain`: an offline demonstration, a self-test of the circuit, a
// decision for a coin (trained weights, live candles) or a pool (untrained), and training on
// candles. They only print signals; nothing here signs or sends. The entry, run_flybrain_command,
// is declared with the other trading tools in trading/trading.hpp.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult flybrain_demo(const Context& ctx, Args words);
// SelfTestFailed after all six checks have run when any of them failed. Writes and removes
// "flybrain-selftest.weights" in the working directory.
CommandResult flybrain_selftest(const Context& ctx, Args words);
CommandResult flybrain_decide_command(const Context& ctx, Args words);
CommandResult flybrain_train_command(const Context& ctx, Args words);

// "  [PASS] <name>\n" or "  [FAIL] <name>\n"; a failure adds one to `failures`.
void selftest_report(size_t& failures, bool passed, std::string_view name);

// The family's usage text, ending with a line break.
const std::string& flybrain_usage_text();

}  // namespace vmr
