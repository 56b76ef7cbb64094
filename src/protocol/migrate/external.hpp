// The external-migration subcommands of `vmr migrate`: ext-create, seed-lp and ext-status; each
// receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_ext_create(Args words);
CommandResult migrate_seed_lp(Args words);
CommandResult migrate_ext_status(Args words);

}  // namespace vmr
