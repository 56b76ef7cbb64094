// The entry of the "wallet" command: what src/app routes to.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_wallet_command(const Context& ctx, Args args);

// The family's table (see run_subcommand).
const SubcommandTable& wallet_subcommands();

}  // namespace vmr
