// `vmr farm list`, `show` and `positions`: the farms and the positions the program holds.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_list(const Context& ctx, Args words);
CommandResult farm_show(const Context& ctx, Args words);
CommandResult farm_positions(const Context& ctx, Args words);

}  // namespace vmr
