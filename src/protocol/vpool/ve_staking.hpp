// The ve-staking vpool subcommands: vestake locks a graduated pool's tokens into its ve-stake
// vault under a fresh position account, veunstake takes them back. Each receives the words after
// its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_vestake(const Context& ctx, Args words);
CommandResult vpool_veunstake(const Context& ctx, Args words);

}  // namespace vmr
