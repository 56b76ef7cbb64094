/*
 * Answers the market command as not available, whatever words follow it.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_market_command(Args) { return command_not_available("market"); }

}  // namespace vmr
