#include "pool/pool.hpp"

namespace vmr {

CommandResult run_pool_command(Args) { return command_not_available("pool"); }

}  // namespace vmr
