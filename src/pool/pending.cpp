// The pool subcommands this build does not carry yet. Each answers with one line naming the
// subcommand and CommandFailed; a subcommand leaves this file when its own file defines it.
#include "pool/subcommands.hpp"

namespace vmr {

// The parameter has no name because the words are never looked at: `pool list` with extra or
// malformed options gets the same answer as `pool list` alone.
CommandResult pool_list(Args) { return command_not_available("pool list"); }
CommandResult pool_create(Args) { return command_not_available("pool create"); }
// Also reached as `pool wizard` through the alias in pool_command.cpp; the reply gives the long
// name whichever word was typed.
CommandResult pool_create_wizard(Args) { return command_not_available("pool create-wizard"); }
CommandResult pool_show(Args) { return command_not_available("pool show"); }
CommandResult pool_find(Args) { return command_not_available("pool find"); }
CommandResult pool_derive(Args) { return command_not_available("pool derive"); }
CommandResult pool_quote(Args) { return command_not_available("pool quote"); }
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
// The name in the reply is a fixed string, so `pool set-cb` is answered with "pool
// set-circuit-breaker".
CommandResult pool_set_circuit_breaker(Args) {
  return command_not_available("pool set-circuit-breaker");
}
CommandResult pool_reset_circuit_breaker(Args) {
  return command_not_available("pool reset-circuit-breaker");
}
CommandResult pool_set_rate_limit(Args) { return command_not_available("pool set-rate-limit"); }
CommandResult pool_set_oracle(Args) { return command_not_available("pool set-oracle"); }
CommandResult pool_create_n(Args) { return command_not_available("pool create-n"); }
CommandResult pool_swap_n(Args) { return command_not_available("pool swap-n"); }
CommandResult pool_add_liquidity_n(Args) { return command_not_available("pool add-liquidity-n"); }
// Three words in pool_command.cpp lead here: remove-liquidity-n, remove-liq-n and rem-liq-n.
CommandResult pool_remove_liquidity_n(Args) {
  return command_not_available("pool remove-liquidity-n");
}

}  // namespace vmr
