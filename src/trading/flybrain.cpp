/*
 * Answers the flybrain command by reporting that it is not available.
 */
#include "trading/trading.hpp"

namespace vmr {

CommandResult run_flybrain_command(const Context&, Args) {
  return command_not_available("flybrain");
}

}  // namespace vmr
