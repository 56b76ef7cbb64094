// The subcommands of `vmr rh`, each receiving the words after its subcommand word (see
// subcommands.cpp for the table that routes them).
#pragma once

#include "core/command.hpp"

namespace vmr::evm {

// send <count> [options]: self-transfer traffic with latency statistics (send.cpp).
CommandResult rh_send(Args words);
// launches | list: the product service's launch list (launches.cpp).
CommandResult rh_launches(Args words);
// info <vpId>: a coin's bonding state read from the launchpad (info.cpp).
CommandResult rh_info(Args words);
// create <name> <symbol> [options]: launches a coin (create.cpp).
CommandResult rh_create(Args words);
// buy / sell <vpId> <amount> [options] (trade.cpp).
CommandResult rh_buy(Args words);
CommandResult rh_sell(Args words);

}  // namespace vmr::evm
