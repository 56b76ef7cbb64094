// `vmr pool list [--type stable|volatile|vol] [--limit N] [--full|-f]`: every two-token pool of
// the program, largest TVL first, as one box table or as a vertical block per pool. Empty pools
// (both balances 0) are counted but not shown.
// Its handler receives the words after the subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool list [options]
CommandResult pool_list(const Context& ctx, Args words);

}  // namespace vmr
