// The `market` subcommands, each receiving the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& market_subcommands();

// Prediction markets: created and resolved by their creator, the market's oracle.
CommandResult market_create(const Context& ctx, Args words);
CommandResult market_resolve(const Context& ctx, Args words);
CommandResult market_list(const Context& ctx, Args words);

// Binary options: resolved by anyone through the program's read of an oracle account.
CommandResult market_create_option(const Context& ctx, Args words);
CommandResult market_resolve_option(const Context& ctx, Args words);

}  // namespace vmr
