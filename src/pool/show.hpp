// `vmr pool show <address>`: one pool account, printed as a two-token pool or, when its data is an
// N-token pool's, as an N-token pool.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool show <address>
CommandResult pool_show(const Context& ctx, Args words);

}  // namespace vmr
