// The subcommands of `vmr wallets`: list the imageboard's wallets, and select the one the chan
// commands sign with.
#pragma once

#include "core/command.hpp"

namespace vmr {

// Lists the store's wallets by address, "*" on the active one; makes the default wallets when
// there is no store.
CommandResult wallets_list(const Context& ctx, Args words);

// Makes the wallet named by words[0] (a store index 0-255, else a label) the active one.
CommandResult wallets_select(const Context& ctx, Args words);

}  // namespace vmr
