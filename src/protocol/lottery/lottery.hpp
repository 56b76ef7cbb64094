// The entry of the "lottery" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_lottery_command(const Context& ctx, Args args);

}  // namespace vmr
