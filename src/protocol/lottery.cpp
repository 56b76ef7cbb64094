/*
 * Answers the lottery command by reporting it as not available.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_lottery_command(Args) { return command_not_available("lottery"); }

}  // namespace vmr
