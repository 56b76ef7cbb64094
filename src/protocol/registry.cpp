/*
 * Answers the registry command through command_not_available, whatever its arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_registry_command(Args) { return command_not_available("registry"); }

}  // namespace vmr
