// Entry points of the agents and developer tools.
#pragma once

#include <span>
#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_audit_command(const Context& ctx, Args args);
CommandResult run_agent_command(const Context& ctx, Args args);
CommandResult run_ops_command(const Context& ctx, Args args);
CommandResult run_sitetest(const Context& ctx, Args args);
CommandResult run_coordinator_command(const Context& ctx, Args args);
CommandResult run_memory_command(const Context& ctx, Args args);
CommandResult run_marketplace_command(const Context& ctx, Args args);

// The families' subcommand rows, in the order they are compared.
std::span<const Subcommand> audit_subcommand_rows();
std::span<const Subcommand> agent_subcommand_rows();
std::span<const Subcommand> coordinator_subcommand_rows();
std::span<const Subcommand> memory_subcommand_rows();
std::span<const Subcommand> marketplace_subcommand_rows();

}  // namespace vmr
