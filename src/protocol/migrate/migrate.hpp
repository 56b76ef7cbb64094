// The entry of the "migrate" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_migrate_command(const Context& ctx, Args args);

}  // namespace vmr
