// The migrate subcommands that act on a pool they read first; each receives the words after its
// subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_deposit(const Context& ctx, Args words);
CommandResult migrate_swap(const Context& ctx, Args words);
CommandResult migrate_claim(const Context& ctx, Args words);
CommandResult migrate_close(const Context& ctx, Args words);

}  // namespace vmr
