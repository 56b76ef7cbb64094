// The subcommands of `vmr lottery`. Each takes the words after its subcommand word: positional
// arguments first, in their places; "-k"/"--keypair" may stand anywhere among them.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& lottery_subcommands();

CommandResult lottery_list(const Context& ctx, Args args);
CommandResult lottery_show(const Context& ctx, Args args);
CommandResult lottery_derive(const Context& ctx, Args args);
CommandResult lottery_create(const Context& ctx, Args args);
CommandResult lottery_enter(const Context& ctx, Args args);
CommandResult lottery_draw(const Context& ctx, Args args);
CommandResult lottery_claim(const Context& ctx, Args args);

}  // namespace vmr
