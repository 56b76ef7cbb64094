// `vmr pool flash-loan` (also "flash"): borrows token0, token1 or both out of a two-token pool
// with the protocol's flash-loan instruction, sent alone. A flash loan must be repaid within the
// same transaction, so it is mostly taken by other programs; the preview says both.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool flash-loan <pool> --amount0 <n> --amount1 <n> [options] (also "flash")
CommandResult pool_flash_loan(const Context& ctx, Args words);

}  // namespace vmr
