// `vmr pool commit-amp`, `ramp-amp` and `stop-ramp`: the authority's three steps of an
// amplification change. The timelock and the ramp are the program's; the command checks only the
// bounds of a ramp before sending.
// Each handler receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool commit-amp <pool> [options]
CommandResult pool_commit_amp(const Context& ctx, Args words);

// vmr pool ramp-amp <pool> <target_amp> <duration_seconds> [options]
CommandResult pool_ramp_amp(const Context& ctx, Args words);

// vmr pool stop-ramp <pool> [options]
CommandResult pool_stop_ramp(const Context& ctx, Args words);

}  // namespace vmr
