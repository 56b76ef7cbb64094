// The entry of the "balance" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_balance_command(const Context& ctx, Args args);

}  // namespace vmr
