// `vmr pool quote <pool> <dir> <amount>`: what a swap on a two-token pool would give now, with
// its slippage against the spot price, its price impact and a fixed 0.5% minimum.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool quote <pool> <dir> <amount>
CommandResult pool_quote(const Context& ctx, Args words);

}  // namespace vmr
