// The virtual-pool subcommands that send the launch and trading instructions: create (adding a
// slot first when none is free), expand, buy, sell, graduate, claim, flush and claim-creator.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_create(Args words);
CommandResult vpool_expand(Args words);
CommandResult vpool_buy(Args words);
CommandResult vpool_sell(Args words);
CommandResult vpool_graduate(Args words);
CommandResult vpool_claim(Args words);
CommandResult vpool_flush(Args words);
CommandResult vpool_claim_creator(Args words);

}  // namespace vmr
