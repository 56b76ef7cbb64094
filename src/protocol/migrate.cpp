/*
 * Ends `migrate` in command_not_available, whatever its arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_migrate_command(Args) { return command_not_available("migrate"); }

}  // namespace vmr
