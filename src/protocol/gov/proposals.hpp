// `vmr governance propose`, `vote`, `execute` and `cancel`. Each receives the words after its
// subcommand word (the pool or proposal first) and returns what the entry point reports.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult gov_propose(const Context& ctx, Args words);
CommandResult gov_vote(const Context& ctx, Args words);
CommandResult gov_execute(const Context& ctx, Args words);
CommandResult gov_cancel(const Context& ctx, Args words);

}  // namespace vmr
