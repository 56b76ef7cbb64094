// The subcommands of `vmr ml`. Each takes the words after its subcommand word: its positional
// words first, then its options.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& ml_subcommands();

CommandResult ml_init(const Context& ctx, Args args);
CommandResult ml_config(const Context& ctx, Args args);
CommandResult ml_train(const Context& ctx, Args args);
CommandResult ml_apply(const Context& ctx, Args args);
CommandResult ml_log(const Context& ctx, Args args);

}  // namespace vmr
