// Entry points of the agents and developer tools.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_audit_command(const Context& ctx, Args args);
CommandResult run_agent_command(const Context& ctx, Args args);
CommandResult run_ops_command(const Context& ctx, Args args);
CommandResult run_sitetest_command(const Context& ctx, Args args);
CommandResult run_coordinator_command(const Context& ctx, Args args);
CommandResult run_memory_command(const Context& ctx, Args args);
CommandResult run_marketplace_command(const Context& ctx, Args args);

}  // namespace vmr
