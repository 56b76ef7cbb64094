// The subcommands of `vmr ml`. Each takes the words after its subcommand word: its positional
// words first, then its options.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult ml_init(Args args);
CommandResult ml_config(Args args);
CommandResult ml_train(Args args);
CommandResult ml_apply(Args args);
CommandResult ml_log(Args args);

}  // namespace vmr
