// The entry of the "ml" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_ml_command(const Context& ctx, Args args);

}  // namespace vmr
