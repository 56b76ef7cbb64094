// Entry points of the trading tools.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_pump_command(const Context& ctx, Args args);
CommandResult run_rh_command(const Context& ctx, Args args);
CommandResult run_strategy_command(const Context& ctx, Args args);
CommandResult run_flybrain_command(const Context& ctx, Args args);

// The families' tables (see run_subcommand); `rh`'s rows are in trading/evm/subcommands.hpp.
const SubcommandTable& pump_subcommands();
const SubcommandTable& flybrain_subcommands();

}  // namespace vmr
