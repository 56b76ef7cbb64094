// The subcommands of `vmr strategy`: one row each, its words, its handler and its lines of the
// family's help text, which is generated from the rows. The entry, run_strategy_command, is
// declared with the other trading tools in trading/trading.hpp.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& strategy_subcommands();

// The family's whole help text, ending with a line break.
const std::string& strategy_help_text();

// The help text on standard error, one message.
void print_strategy_help();

}  // namespace vmr
