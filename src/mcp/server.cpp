#include "mcp/mcp.hpp"

namespace vmr {

CommandResult run_mcp_command(Args) { return command_not_available("mcp"); }

}  // namespace vmr
