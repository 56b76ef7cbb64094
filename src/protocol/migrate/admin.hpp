// The migrate subcommands that send without reading the pool: pause, unpause and the three steps
// of the authority hand-over; each receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"
#include "protocol/migrate/instructions.hpp"

namespace vmr {

// `pause` (true) and `unpause` (false).
CommandResult run_migrate_pause_command(const Context& ctx, Args words, bool pause);
// `auth-transfer`, `auth-complete` and `auth-cancel`.
CommandResult run_migrate_authority_command(const Context& ctx, Args words,
                                            MigrationAuthorityAction action);

}  // namespace vmr
