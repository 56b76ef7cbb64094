// The subcommands of `vmr aifee` (also `vmr ai-fee`). Each takes the words after its subcommand
// word, positional words and options in any order.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& aifee_subcommands();

CommandResult aifee_init(const Context& ctx, Args words);
CommandResult aifee_update(const Context& ctx, Args words);
CommandResult aifee_config(const Context& ctx, Args words);

}  // namespace vmr
