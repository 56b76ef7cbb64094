/*
 * Answers the web command by reporting that it is not available.
 */
#include "core/core_commands.hpp"

namespace vmr {

CommandResult run_web_command(Args) { return command_not_available("web"); }

}  // namespace vmr
