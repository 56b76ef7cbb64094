// The `governance` subcommands. Each takes the words from its subcommand word on (args[0] is
// "propose", "vote", ...), runs its steps and returns the result the entry point reports.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult gov_propose(Args args);
CommandResult gov_vote(Args args);
CommandResult gov_execute(Args args);
CommandResult gov_cancel(Args args);

}  // namespace vmr
