// `vmr pool set-cb`, `reset-cb`, `set-rl` and `set-oracle`: the authority's trading safeguards
// (circuit breaker, per-epoch rate limit, oracle price validation). The program keeps and
// enforces them; the command sends whatever parses, without range checks.
// Each handler receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr pool set-circuit-breaker <pool> [options] (also "set-cb")
CommandResult pool_set_circuit_breaker(const Context& ctx, Args words);

// vmr pool reset-circuit-breaker <pool> [options] (also "reset-cb")
CommandResult pool_reset_circuit_breaker(const Context& ctx, Args words);

// vmr pool set-rate-limit <pool> [options] (also "set-rl")
CommandResult pool_set_rate_limit(const Context& ctx, Args words);

// vmr pool set-oracle <pool> <oracle> [options]
CommandResult pool_set_oracle(const Context& ctx, Args words);

}  // namespace vmr
