#include "agents/agents.hpp"

namespace vmr {

CommandResult run_coordinator_command(Args) { return command_not_available("coordinator"); }

}  // namespace vmr
