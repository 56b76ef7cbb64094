// `vmr pool swap`: trades one token of a two-token pool for the other, quoting the output over
// the pool's curve and sending it with a slippage-derived minimum; with --farm-state the swap is
// the farming-tracked variant. The signer's two token accounts are created when missing, and a
// wrapped-SOL side is wrapped before the swap or unwrapped after it.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool swap <pool> <dir> <amount> [options]
CommandResult pool_swap(const Context& ctx, Args words);

}  // namespace vmr
