// `vmr orderbook list [--all] [--limit N]`: every order book of the program.
#pragma once

#include "core/command.hpp"

namespace vmr {

// Receives the words after `list`.
CommandResult orderbook_list(const Context& ctx, Args words);

}  // namespace vmr
