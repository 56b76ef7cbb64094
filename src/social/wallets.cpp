/*
 * Answers `vmr wallets` by reporting the command as not available.
 */
#include "social/social.hpp"

namespace vmr {

CommandResult run_wallets_command(const Context&, Args) { return command_not_available("wallets"); }

}  // namespace vmr
