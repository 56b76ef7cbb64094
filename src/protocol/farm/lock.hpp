// `vmr farm lock` and `claim-unlocked`.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_lock(const Context& ctx, Args words);
CommandResult farm_claim_unlocked(const Context& ctx, Args words);

}  // namespace vmr
