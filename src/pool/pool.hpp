// The `pool` command family: pools, swaps, liquidity and pool administration.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_pool_command(const Context& ctx, Args args);

}  // namespace vmr
