#include "pool/pool.hpp"

#include "pool/subcommands.hpp"

namespace vmr {

CommandResult run_pool_command(Args args) { return run_subcommand(args, pool_subcommands()); }

}  // namespace vmr
