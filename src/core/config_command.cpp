/*
 * Answers `config` with the result of command_not_available, whatever its arguments.
 */
#include "core/core_commands.hpp"

namespace vmr {

CommandResult run_config_command(Args) { return command_not_available("config"); }

}  // namespace vmr
