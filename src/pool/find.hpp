// `vmr pool find <mint0> <mint1>`: the two-token pool of a token pair, found by deriving both
// candidate pool addresses (one per choice of token0) and reading them in turn from the program in
// use.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool find <mint0> <mint1>
CommandResult pool_find(const Context& ctx, Args words);

}  // namespace vmr
