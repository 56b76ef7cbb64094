// `vmr cl burn` and `collect`: the subcommands that name a position. Each receives the words after
// its subcommand word (the position first) and returns what the entry point reports.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult cl_burn(const Context& ctx, Args words);
CommandResult cl_collect(const Context& ctx, Args words);

}  // namespace vmr
