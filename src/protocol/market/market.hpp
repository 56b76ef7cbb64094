// The entry of the "market" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_market_command(const Context& ctx, Args args);

}  // namespace vmr
