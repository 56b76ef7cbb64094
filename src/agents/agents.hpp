// Entry points of the agents and developer tools.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_audit_command(Args args);
CommandResult run_agent_command(Args args);
CommandResult run_ops_command(Args args);
CommandResult run_sitetest_command(Args args);
CommandResult run_coordinator_command(Args args);
CommandResult run_memory_command(Args args);
CommandResult run_marketplace_command(Args args);

}  // namespace vmr
