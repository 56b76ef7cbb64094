// The virtual-pool subcommands that send the launch and trading instructions: create (adding a
// slot first when none is free), expand, buy, sell, graduate, claim, flush and claim-creator.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_create(const Context& ctx, Args words);
CommandResult vpool_expand(const Context& ctx, Args words);
CommandResult vpool_buy(const Context& ctx, Args words);
CommandResult vpool_sell(const Context& ctx, Args words);
CommandResult vpool_graduate(const Context& ctx, Args words);
CommandResult vpool_claim(const Context& ctx, Args words);
CommandResult vpool_flush(const Context& ctx, Args words);
CommandResult vpool_claim_creator(const Context& ctx, Args words);

}  // namespace vmr
