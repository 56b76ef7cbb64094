#include "trading/trading.hpp"

namespace vmr {

CommandResult run_rh_command(Args) { return command_not_available("rh"); }

}  // namespace vmr
