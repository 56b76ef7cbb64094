// `vmr orderbook place|cancel|fill <orderbook> ...`: the three order instructions, each signed by
// the loaded key pair (the user, or the keeper for fill).
#pragma once

#include "core/command.hpp"

namespace vmr {

// Each receives the words after its subcommand word.
CommandResult orderbook_place(const Context& ctx, Args words);
CommandResult orderbook_cancel(const Context& ctx, Args words);
CommandResult orderbook_fill(const Context& ctx, Args words);

}  // namespace vmr
