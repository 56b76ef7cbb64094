/*
 * Answers the `strategy` command with `command_not_available`, ignoring context and arguments.
 */
#include "trading/trading.hpp"

namespace vmr {

CommandResult run_strategy_command(const Context&, Args) {
  return command_not_available("strategy");
}

}  // namespace vmr
