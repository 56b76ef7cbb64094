// The entry of the "registry" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_registry_command(const Context& ctx, Args args);

}  // namespace vmr
