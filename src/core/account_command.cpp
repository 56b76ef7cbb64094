/*
 * Answers the account command with the shared not-available result, ignoring its arguments.
 */
#include "core/core_commands.hpp"

namespace vmr {

CommandResult run_account_command(Args) { return command_not_available("account"); }

}  // namespace vmr
