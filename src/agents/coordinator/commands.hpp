// The handlers of the `coordinator`, `memory` and `marketplace` subcommands; subcommands.cpp holds
// their tables. Each receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The functions here share one signature, so a table row can hold any of them as its handler. This
// one ignores its words.
CommandResult coordinator_init(const Context& ctx, Args words);
// Needs three words: name, model and capabilities. Fewer print a usage line and return
// InvalidArgs; words past the third are ignored.
CommandResult coordinator_register(const Context& ctx, Args words);
// Needs one word, which is printed as the source of the graph but not opened. An execution error
// is passed on.
CommandResult coordinator_dag(const Context& ctx, Args words);
// Ignores its words and runs a fixed graph of five tasks.
CommandResult coordinator_test(const Context& ctx, Args words);

CommandResult memory_list(const Context& ctx, Args words);
CommandResult memory_offer(const Context& ctx, Args words);
CommandResult memory_buy(const Context& ctx, Args words);
CommandResult memory_test(const Context& ctx, Args words);

CommandResult marketplace_discover(const Context& ctx, Args words);
CommandResult marketplace_post_offer(const Context& ctx, Args words);
CommandResult marketplace_buy_offer(const Context& ctx, Args words);
CommandResult marketplace_settle(const Context& ctx, Args words);
CommandResult marketplace_list(const Context& ctx, Args words);
CommandResult marketplace_send_seed(const Context& ctx, Args words);
CommandResult marketplace_receive_seed(const Context& ctx, Args words);
CommandResult marketplace_status(const Context& ctx, Args words);
CommandResult marketplace_health(const Context& ctx, Args words);
CommandResult marketplace_alerts(const Context& ctx, Args words);
CommandResult marketplace_auto_refund(const Context& ctx, Args words);
CommandResult marketplace_pause(const Context& ctx, Args words);
CommandResult marketplace_unpause(const Context& ctx, Args words);

}  // namespace vmr
