// The subcommands of `vmr aifee` (also `vmr ai-fee`). Each takes the words after its subcommand
// word, positional words and options in any order.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult aifee_init(Args words);
CommandResult aifee_update(Args words);
CommandResult aifee_config(Args words);

}  // namespace vmr
