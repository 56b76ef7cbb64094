/*
 * Answers the `route` command with command_not_available and ignores its arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_route_command(Args) { return command_not_available("route"); }

}  // namespace vmr
