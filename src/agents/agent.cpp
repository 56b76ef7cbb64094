/*
 * Answers the agent command with command_not_available, ignoring context and arguments.
 */
#include "agents/agents.hpp"

namespace vmr {

CommandResult run_agent_command(const Context&, Args) { return command_not_available("agent"); }

}  // namespace vmr
