/*
 * Hands the pump command to command_not_available, ignoring its context and arguments.
 */
#include "trading/trading.hpp"

namespace vmr {

CommandResult run_pump_command(const Context&, Args) { return command_not_available("pump"); }

}  // namespace vmr
