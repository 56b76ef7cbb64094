// The entry of the "cl" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_cl_command(const Context& ctx, Args args);

}  // namespace vmr
