// The `market` subcommands, each receiving the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// Prediction markets: created and resolved by their creator, the market's oracle.
CommandResult market_create(Args words);
CommandResult market_resolve(Args words);
CommandResult market_list(Args words);

// Binary options: resolved by anyone through the program's read of an oracle account.
CommandResult market_create_option(Args words);
CommandResult market_resolve_option(Args words);

}  // namespace vmr
