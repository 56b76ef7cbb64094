// `vmr pool derive <mint0> <mint1>`: both candidate pool addresses of a token pair, computed
// offline under the program id of the global flags.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool derive <mint0> <mint1>
CommandResult pool_derive(const Context& ctx, Args words);

}  // namespace vmr
