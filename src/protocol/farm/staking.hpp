// `vmr farm stake`, `unstake` and `claim`.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_stake(const Context& ctx, Args words);
CommandResult farm_unstake(const Context& ctx, Args words);
CommandResult farm_claim(const Context& ctx, Args words);

}  // namespace vmr
