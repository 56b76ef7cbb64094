#include "agents/agents.hpp"

namespace vmr {

CommandResult run_sitetest_command(Args) { return command_not_available("sitetest"); }

}  // namespace vmr
