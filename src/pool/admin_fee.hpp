// `vmr pool update-fee`, `withdraw-fee` and `pause`: the pool authority's fee and pause switches,
// each one instruction signed by the pool's authority (open_admin_session).
// Each handler receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool update-fee <pool> <fee_bps> [options]
CommandResult pool_update_fee(const Context& ctx, Args words);

// vmr pool withdraw-fee <pool> [options]
CommandResult pool_withdraw_fee(const Context& ctx, Args words);

// vmr pool pause <pool> [on|off] [options]
CommandResult pool_pause(const Context& ctx, Args words);

}  // namespace vmr
