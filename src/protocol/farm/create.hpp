// `vmr farm create <pool> <reward_mint>`: a farming period for a two-token pool.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_create(const Context& ctx, Args words);

}  // namespace vmr
