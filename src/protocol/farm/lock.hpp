// `vmr farm lock` and `claim-unlocked`.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_lock(Args words);
CommandResult farm_claim_unlocked(Args words);

}  // namespace vmr
