// The `farm` command family: farms that pay a reward token to the stakers of a two-token pool's
// LP tokens. Each handler gets the words after its subcommand word (an empty list when there are
// none) and prints everything on standard error.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The family's usage text, on standard error.
void print_farm_usage();

// Reports (reports.cpp).
CommandResult farm_list(Args words);
CommandResult farm_show(Args words);
CommandResult farm_positions(Args words);

// Transactions (create.cpp, staking.cpp, lock.cpp, fund.cpp).
CommandResult farm_create(Args words);
CommandResult farm_stake(Args words);
CommandResult farm_unstake(Args words);
CommandResult farm_claim(Args words);
CommandResult farm_lock(Args words);
CommandResult farm_claim_unlocked(Args words);
CommandResult farm_fund(Args words);

// The farming daemon, a separate program beside the running executable (daemon.cpp).
CommandResult farm_daemon(Args words);

}  // namespace vmr
