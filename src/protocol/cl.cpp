/*
 * Passes the command's name to command_not_available and ignores the arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_cl_command(Args) { return command_not_available("cl"); }

}  // namespace vmr
