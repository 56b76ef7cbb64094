// `vmr orderbook show <orderbook> [--all] [--no-color]`: one book as a depth ladder.
#pragma once

#include "core/command.hpp"

namespace vmr {

// Receives the words after `show`.
CommandResult run_orderbook_show(const Context& ctx, Args words);

}  // namespace vmr
