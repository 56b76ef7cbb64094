// The subcommands of `vmr lottery`. Each takes the words after its subcommand word: positional
// arguments first, in their places; "-k"/"--keypair" may stand anywhere among them.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult lottery_list(Args args);
CommandResult lottery_show(Args args);
CommandResult lottery_derive(Args args);
CommandResult lottery_create(Args args);
CommandResult lottery_enter(Args args);
CommandResult lottery_draw(Args args);
CommandResult lottery_claim(Args args);

}  // namespace vmr
