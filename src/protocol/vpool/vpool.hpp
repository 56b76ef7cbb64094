// The entry of the "vpool" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_vpool_command(const Context& ctx, Args args);

}  // namespace vmr
