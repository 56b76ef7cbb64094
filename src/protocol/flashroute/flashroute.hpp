// The entries of the "flash" and "route" commands: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_flash_command(const Context& ctx, Args args);
CommandResult run_route_command(const Context& ctx, Args args);

}  // namespace vmr
