/*
 * Refuses marketplace words; a program links this definition or the one in subcommands.cpp.
 */
#include "agents/agents.hpp"

namespace vmr {

CommandResult run_marketplace_command(const Context&, Args) {
  return command_not_available("marketplace");
}

}  // namespace vmr
