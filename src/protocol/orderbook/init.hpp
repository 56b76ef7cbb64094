// `vmr orderbook init <pool> [--keypair <path>] [--dry-run]`: creates a pool's order book.
#pragma once

#include "core/command.hpp"

namespace vmr {

// Receives the words after `init`.
CommandResult orderbook_init(const Context& ctx, Args words);

}  // namespace vmr
