// The subcommands of `vmr orderbook` (also `vmr book`). Each handler gets the words after its
// subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult orderbook_list(Args words);
CommandResult orderbook_init(Args words);
CommandResult orderbook_place(Args words);
CommandResult orderbook_cancel(Args words);
CommandResult orderbook_fill(Args words);
// `show <orderbook> [--all] [--no-color]`: the depth ladder.
CommandResult run_orderbook_show(Args words);

}  // namespace vmr
