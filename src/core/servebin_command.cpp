/*
 * Answers servebin with the shared not-available result, whatever arguments it gets.
 */
#include "core/core_commands.hpp"

namespace vmr {

CommandResult run_servebin_command(Args) { return command_not_available("servebin"); }

}  // namespace vmr
