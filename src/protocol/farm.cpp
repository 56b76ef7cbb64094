/*
 * Answers `farm` by reporting it as not available, whatever its arguments.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_farm_command(Args) { return command_not_available("farm"); }

}  // namespace vmr
