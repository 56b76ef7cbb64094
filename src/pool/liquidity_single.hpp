// `vmr pool add-liquidity-single` (also "add-liq-single", "add-liq-1"): deposits one token of a
// two-token pool for LP tokens with one protocol instruction; the program does the balancing.
// The pool is read only as far as the three keys the instruction needs.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool add-liquidity-single <pool> <side> <amount> [options] (also "add-liq-single",
// "add-liq-1")
CommandResult pool_add_liquidity_single(const Context& ctx, Args words);

}  // namespace vmr
