// `vmr farm stake`, `unstake` and `claim`.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_stake(Args words);
CommandResult farm_unstake(Args words);
CommandResult farm_claim(Args words);

}  // namespace vmr
