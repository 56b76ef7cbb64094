// `vmr pool init-auth`, `complete-auth` and `cancel-auth`: the two-step hand-over of a pool's
// authority. The timelock and the checks of the pending transfer are the program's; complete-auth
// is signed by the proposed authority, so it neither reads the pool nor checks its authority.
// Each handler receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool init-auth <pool> <new_authority> [options]
CommandResult pool_init_auth(const Context& ctx, Args words);

// vmr pool complete-auth <pool> [options]
CommandResult pool_complete_auth(const Context& ctx, Args words);

// vmr pool cancel-auth <pool> [options]
CommandResult pool_cancel_auth(const Context& ctx, Args words);

}  // namespace vmr
