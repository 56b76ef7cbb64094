// The external-migration subcommands of `vmr migrate`: ext-create, seed-lp and ext-status; each
// receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_ext_create(const Context& ctx, Args words);
CommandResult migrate_seed_lp(const Context& ctx, Args words);
CommandResult migrate_ext_status(const Context& ctx, Args words);

}  // namespace vmr
