/*
 * Ignores its words and returns the result of command_not_available for `flash`.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_flash_command(Args) { return command_not_available("flash"); }

}  // namespace vmr
