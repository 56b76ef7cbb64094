/*
 * Answers `ml` with command_not_available, whatever words follow it.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_ml_command(Args) { return command_not_available("ml"); }

}  // namespace vmr
