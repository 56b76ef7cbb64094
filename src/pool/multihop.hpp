// `vmr pool multihop` (also "route"): swaps an amount through two or three two-token pools, in the
// order given, with one protocol instruction that carries every hop and a deadline. No output is
// quoted: the minimum output is what --min-out says, and the program enforces it. The transaction
// always carries the compute-budget instructions (price 0 unless a priority fee is given).
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool multihop <pool1,pool2,...> <amount> [options] (also "route")
CommandResult pool_multihop(const Context& ctx, Args words);

}  // namespace vmr
