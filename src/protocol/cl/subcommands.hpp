// The `cl` subcommands. Each takes the words from its subcommand word on (args[0] is "init",
// "mint", ...), runs the family's steps and returns the result the entry point reports.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult cl_init(Args args);
CommandResult cl_mint(Args args);
CommandResult cl_swap(Args args);
CommandResult cl_burn(Args args);
CommandResult cl_collect(Args args);

}  // namespace vmr
