// `vmr farm list`, `show` and `positions`: the farms and the positions the program holds.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_list(Args words);
CommandResult farm_show(Args words);
CommandResult farm_positions(Args words);

}  // namespace vmr
