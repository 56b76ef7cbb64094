// The entry of the "wallet" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_wallet_command(const Context& ctx, Args args);

}  // namespace vmr
