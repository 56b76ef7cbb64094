#include "social/social.hpp"

namespace vmr {

CommandResult run_wallets_command(Args) { return command_not_available("wallets"); }

}  // namespace vmr
