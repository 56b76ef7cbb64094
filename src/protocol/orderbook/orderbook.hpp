// The entry of the "orderbook" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_orderbook_command(const Context& ctx, Args args);

}  // namespace vmr
