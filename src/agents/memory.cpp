#include "agents/agents.hpp"

namespace vmr {

CommandResult run_memory_command(Args) { return command_not_available("memory"); }

}  // namespace vmr
