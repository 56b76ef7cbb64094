// The pool subcommands this build does not carry yet. Each answers with one line naming the
// subcommand and CommandFailed; a subcommand leaves this file when its own file defines it.
#include "pool/subcommands.hpp"

namespace vmr {

CommandResult pool_swap(Args) { return command_not_available("pool swap"); }
CommandResult pool_add_liquidity(Args) { return command_not_available("pool add-liquidity"); }
CommandResult pool_remove_liquidity(Args) { return command_not_available("pool remove-liquidity"); }
CommandResult pool_flash_loan(Args) { return command_not_available("pool flash-loan"); }
CommandResult pool_multihop(Args) { return command_not_available("pool multihop"); }
CommandResult pool_migration(Args) { return command_not_available("pool migration"); }
CommandResult pool_add_liquidity_single(Args) {
  return command_not_available("pool add-liquidity-single");
}

}  // namespace vmr
