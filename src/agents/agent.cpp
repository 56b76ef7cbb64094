#include "agents/agents.hpp"

namespace vmr {

CommandResult run_agent_command(Args) { return command_not_available("agent"); }

}  // namespace vmr
