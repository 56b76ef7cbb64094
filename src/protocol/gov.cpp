/*
 * Answers the gov command with command_not_available, ignoring its words.
 */
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_gov_command(Args) { return command_not_available("gov"); }

}  // namespace vmr
