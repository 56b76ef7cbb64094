/*
 * Answers the command by reporting it as not available, whatever its arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_wallet_command(Args) { return command_not_available("wallet"); }

}  // namespace vmr
