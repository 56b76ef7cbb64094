/*
 * Refuses the ops family, whatever words or context it is given.
 */
#include "agents/agents.hpp"

namespace vmr {

CommandResult run_ops_command(const Context&, Args) { return command_not_available("ops"); }

}  // namespace vmr
