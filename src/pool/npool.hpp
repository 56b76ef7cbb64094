// N-token pools (2 to 8 tokens): `create-n` (with the resume of a pool whose set-up stopped
// halfway), `swap-n`, `add-liquidity-n` and `remove-liquidity-n`. Their words are read in one
// scan where every word that no option takes is positional, whatever it looks like.
// Each handler receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool create-n <mint0> <mint1> [mint2..mint7] [options]
CommandResult pool_create_n(const Context& ctx, Args words);

// vmr pool swap-n <pool> <from_idx> <to_idx> <amount> [options]
CommandResult pool_swap_n(const Context& ctx, Args words);

// vmr pool add-liquidity-n <pool> <amt0> <amt1> [amt2..amt7] [options] (also "add-liq-n")
CommandResult pool_add_liquidity_n(const Context& ctx, Args words);

// vmr pool remove-liquidity-n <pool> <lp_amount> [options] (also "remove-liq-n", "rem-liq-n")
CommandResult pool_remove_liquidity_n(const Context& ctx, Args words);

}  // namespace vmr
