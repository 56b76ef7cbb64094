/*
 * Answers the install command by reporting that it is not available.
 */
#include "core/core_commands.hpp"

namespace vmr {

CommandResult run_install_command(Args) { return command_not_available("install"); }

}  // namespace vmr
