// `vmr pool add-liquidity` and `vmr pool remove-liquidity`: deposit both tokens of a two-token
// pool for LP tokens, or burn LP tokens for both tokens, each as one transaction of the common
// frame. A deposit creates the signer's LP token account when it is missing and wraps a
// wrapped-SOL side from the signer's lamports.
// Each handler receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool add-liquidity <pool> <amount0> <amount1> [options] (also "add-liq")
CommandResult pool_add_liquidity(const Context& ctx, Args words);

// vmr pool remove-liquidity <pool> <lp-amount> [options] (also "remove-liq")
CommandResult pool_remove_liquidity(const Context& ctx, Args words);

}  // namespace vmr
