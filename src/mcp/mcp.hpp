// The MCP tool server: JSON-RPC 2.0 over standard input and output.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_mcp_command(const Context& ctx, Args args);

}  // namespace vmr
