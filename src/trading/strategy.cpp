#include "trading/trading.hpp"

namespace vmr {

CommandResult run_strategy_command(Args) { return command_not_available("strategy"); }

}  // namespace vmr
