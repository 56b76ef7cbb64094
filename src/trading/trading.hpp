// Entry points of the trading tools.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_pump_command(const Context& ctx, Args args);
CommandResult run_rh_command(const Context& ctx, Args args);
CommandResult run_strategy_command(const Context& ctx, Args args);
CommandResult run_flybrain_command(const Context& ctx, Args args);

}  // namespace vmr
