// The entry of the "farm" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_farm_command(const Context& ctx, Args args);

}  // namespace vmr
