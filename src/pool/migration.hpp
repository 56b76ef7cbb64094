// `vmr pool migration` (also "mig"): a migration swap through a two-token pool, one to one less a
// fee of 0.1337%, for pegged-asset migrations (an old version of a token for its new version).
// The client shows the expected output and sends a minimum 1% below it; the transaction always
// carries the compute-budget instructions (price 0 unless a priority fee is given).
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool migration <pool> <0to1|1to0> <amount> [options] (also "mig")
CommandResult pool_migration(const Context& ctx, Args words);

}  // namespace vmr
