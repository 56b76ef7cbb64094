// `vmr farm fund <farm> <amount>`: reward tokens into a farm's reward vault.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_fund(const Context& ctx, Args words);

}  // namespace vmr
