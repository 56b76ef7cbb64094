/*
 * Answers the order-book command by returning command_not_available for the word "orderbook",
 * whatever arguments came.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_orderbook_command(Args) { return command_not_available("orderbook"); }

}  // namespace vmr
