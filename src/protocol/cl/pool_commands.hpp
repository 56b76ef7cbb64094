// `vmr cl init`, `mint` and `swap`: the subcommands that name a two-token pool. Each receives the
// words after its subcommand word (the pool first) and returns what the entry point reports.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult cl_init(const Context& ctx, Args words);
CommandResult cl_mint(const Context& ctx, Args words);
CommandResult cl_swap(const Context& ctx, Args words);

}  // namespace vmr
