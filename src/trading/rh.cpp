/*
 * Makes the `rh` command answer, whatever its arguments, through `command_not_available`.
 */
#include "trading/trading.hpp"

namespace vmr {

CommandResult run_rh_command(const Context&, Args) { return command_not_available("rh"); }

}  // namespace vmr
