// The subcommands of `vmr rh`, each receiving the words after its subcommand word (see
// subcommands.cpp for the table that routes them).
#pragma once

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr::evm {

// send <count> [options]: self-transfer traffic with latency statistics (send.cpp).
CommandResult rh_send(const Context&, Args words);
// launches | list: the product service's launch list (launches.cpp).
CommandResult rh_launches(const Context&, Args words);
// info <vpId>: a coin's bonding state read from the launchpad (info.cpp).
CommandResult rh_info(const Context&, Args words);
// create <name> <symbol> [options]: launches a coin (create.cpp).
CommandResult rh_create(const Context&, Args words);
// buy / sell <vpId> <amount> [options] (trade.cpp).
CommandResult rh_buy(const Context&, Args words);
CommandResult rh_sell(const Context&, Args words);

}  // namespace vmr::evm
