/*
 * Ignores its words and gives whatever command_not_available returns for "aifee".
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_aifee_command(Args) { return command_not_available("aifee"); }

}  // namespace vmr
