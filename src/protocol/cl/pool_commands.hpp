// `vmr cl init`, `mint` and `swap`: the subcommands that name a two-token pool. Each receives the
// words after its subcommand word (the pool first) and returns what the entry point reports.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult cl_init(Args words);
CommandResult cl_mint(Args words);
CommandResult cl_swap(Args words);

}  // namespace vmr
