// The entry of the "aifee" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_aifee_command(const Context& ctx, Args args);

}  // namespace vmr
