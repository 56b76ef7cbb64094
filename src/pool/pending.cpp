// The pool subcommands this build does not carry yet. Each answers with one line naming the
// subcommand and CommandFailed; a subcommand leaves this file when its own file defines it.
#include "pool/subcommands.hpp"

namespace vmr {

CommandResult pool_swap(Args) { return command_not_available("pool swap"); }
CommandResult pool_add_liquidity(Args) { return command_not_available("pool add-liquidity"); }
CommandResult pool_remove_liquidity(Args) { return command_not_available("pool remove-liquidity"); }
CommandResult pool_update_fee(Args) { return command_not_available("pool update-fee"); }
CommandResult pool_withdraw_fee(Args) { return command_not_available("pool withdraw-fee"); }
CommandResult pool_pause(Args) { return command_not_available("pool pause"); }
CommandResult pool_twap(Args) { return command_not_available("pool twap"); }
CommandResult pool_commit_amp(Args) { return command_not_available("pool commit-amp"); }
CommandResult pool_ramp_amp(Args) { return command_not_available("pool ramp-amp"); }
CommandResult pool_stop_ramp(Args) { return command_not_available("pool stop-ramp"); }
CommandResult pool_init_auth(Args) { return command_not_available("pool init-auth"); }
CommandResult pool_complete_auth(Args) { return command_not_available("pool complete-auth"); }
CommandResult pool_cancel_auth(Args) { return command_not_available("pool cancel-auth"); }
CommandResult pool_set_circuit_breaker(Args) {
  return command_not_available("pool set-circuit-breaker");
}
CommandResult pool_reset_circuit_breaker(Args) {
  return command_not_available("pool reset-circuit-breaker");
}
CommandResult pool_set_rate_limit(Args) { return command_not_available("pool set-rate-limit"); }
CommandResult pool_set_oracle(Args) { return command_not_available("pool set-oracle"); }
CommandResult pool_flash_loan(Args) { return command_not_available("pool flash-loan"); }
CommandResult pool_multihop(Args) { return command_not_available("pool multihop"); }
CommandResult pool_migration(Args) { return command_not_available("pool migration"); }
CommandResult pool_add_liquidity_single(Args) {
  return command_not_available("pool add-liquidity-single");
}

}  // namespace vmr
