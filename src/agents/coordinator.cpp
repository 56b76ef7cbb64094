/*
 * Answers the `coordinator` command with the result of command_not_available, ignoring its context
 * and words.
 */
#include "agents/agents.hpp"

namespace vmr {

CommandResult run_coordinator_command(const Context&, Args) {
  return command_not_available("coordinator");
}

}  // namespace vmr
