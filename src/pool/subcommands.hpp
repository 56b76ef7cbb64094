// The subcommands of `vmr pool`, one handler each; aliases of a subcommand share its handler.
//
// What a handler receives depends on how its subcommand reads its words:
// - pool_list, pool_create and pool_create_wizard get the words after the subcommand word (an
//   empty list when there are none);
// - every other handler gets the handler's whole list, the subcommand word as typed included, so
//   that args[1] is the first word after the subcommand word and args.size() counts the
//   subcommand word too (the word counts and positions their usage lines and option scans use).
#pragma once

#include "core/command.hpp"

namespace vmr {

// Words after "list".
CommandResult pool_list(Args words);
// Words after "create".
CommandResult pool_create(Args words);
// Words after "create-wizard" or "wizard".
CommandResult pool_create_wizard(Args words);

// The whole list, args[0] being the subcommand word.
CommandResult pool_show(Args args);
CommandResult pool_find(Args args);
CommandResult pool_derive(Args args);
CommandResult pool_quote(Args args);
CommandResult pool_stats(Args args);
CommandResult pool_candles(Args args);  // "candles", "chart"
CommandResult pool_swap(Args args);
CommandResult pool_add_liquidity(Args args);     // "add-liquidity", "add-liq"
CommandResult pool_remove_liquidity(Args args);  // "remove-liquidity", "remove-liq"
CommandResult pool_update_fee(Args args);
CommandResult pool_withdraw_fee(Args args);
CommandResult pool_pause(Args args);
CommandResult pool_twap(Args args);
CommandResult pool_commit_amp(Args args);
CommandResult pool_ramp_amp(Args args);
CommandResult pool_stop_ramp(Args args);
CommandResult pool_init_auth(Args args);
CommandResult pool_complete_auth(Args args);
CommandResult pool_cancel_auth(Args args);
CommandResult pool_set_circuit_breaker(Args args);    // "set-circuit-breaker", "set-cb"
CommandResult pool_reset_circuit_breaker(Args args);  // "reset-circuit-breaker", "reset-cb"
CommandResult pool_set_rate_limit(Args args);         // "set-rate-limit", "set-rl"
CommandResult pool_set_oracle(Args args);
CommandResult pool_flash_loan(Args args);  // "flash-loan", "flash"
CommandResult pool_multihop(Args args);    // "multihop", "route"
CommandResult pool_migration(Args args);   // "migration", "mig"
CommandResult pool_create_n(Args args);
CommandResult pool_swap_n(Args args);
CommandResult pool_add_liquidity_n(Args args);  // "add-liquidity-n", "add-liq-n"
CommandResult pool_remove_liquidity_n(
    Args args);  // "remove-liquidity-n", "remove-liq-n", "rem-liq-n"
CommandResult pool_add_liquidity_single(
    Args args);  // "add-liquidity-single", "add-liq-single", "add-liq-1"

}  // namespace vmr
