// The entry of the "gov" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_gov_command(const Context& ctx, Args args);

}  // namespace vmr
