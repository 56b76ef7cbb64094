/*
 * Answers the `vpool` command with command_not_available and ignores its arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_vpool_command(Args) { return command_not_available("vpool"); }

}  // namespace vmr
