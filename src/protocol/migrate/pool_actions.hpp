// The migrate subcommands that act on a pool they read first; each receives the words after its
// subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_deposit(Args words);
CommandResult migrate_swap(Args words);
CommandResult migrate_claim(Args words);
CommandResult migrate_close(Args words);

}  // namespace vmr
