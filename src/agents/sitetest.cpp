/*
 * Answers the sitetest command by reporting it as not available.
 */
#include "agents/agents.hpp"

namespace vmr {

CommandResult run_sitetest_command(const Context&, Args) {
  return command_not_available("sitetest");
}

}  // namespace vmr
