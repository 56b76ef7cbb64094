/*
 * Answers b58decode with the command_not_available result, whatever its arguments are.
 */
#include "core/core_commands.hpp"

namespace vmr {

CommandResult run_b58decode_command(Args) { return command_not_available("b58decode"); }

}  // namespace vmr
