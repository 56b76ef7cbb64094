/*
 * Passes the context and the words to run_subcommand together with pool_subcommands().
 */
#include "pool/pool.hpp"

#include "pool/subcommands.hpp"

namespace vmr {

CommandResult run_pool_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, pool_subcommands());
}

}  // namespace vmr
