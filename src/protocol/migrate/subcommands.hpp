// The migrate subcommands, each called by run_migrate_command with the words after its
// subcommand word, and the family's usage text.
#pragma once

#include <cstdint>

#include "core/command.hpp"
#include "protocol/migrate/instructions.hpp"

namespace vmr {

// The family's usage text, on standard error.
void print_migrate_usage();

CommandResult migrate_create(Args words);
CommandResult migrate_show(Args words);
CommandResult migrate_list(Args words);
CommandResult migrate_deposit(Args words);
CommandResult migrate_swap(Args words);
CommandResult migrate_claim(Args words);
CommandResult migrate_close(Args words);
CommandResult migrate_templates(Args words);

// `pause` (true) and `unpause` (false).
CommandResult run_migrate_pause_command(Args words, bool pause);
// `auth-transfer`, `auth-complete` and `auth-cancel`.
CommandResult run_migrate_authority_command(Args words, MigrationAuthorityAction action);

}  // namespace vmr
