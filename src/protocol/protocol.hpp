// Entry points of the protocol feature command families.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

// The entry points below share one signature, so a single function pointer type can hold any of
// them. The context is passed by const reference and the outcome comes back as a CommandResult.
CommandResult run_farm_command(const Context& ctx, Args args);
CommandResult run_vpool_command(const Context& ctx, Args args);
CommandResult run_market_command(const Context& ctx, Args args);
CommandResult run_lottery_command(const Context& ctx, Args args);
CommandResult run_cl_command(const Context& ctx, Args args);
CommandResult run_gov_command(const Context& ctx, Args args);
CommandResult run_ml_command(const Context& ctx, Args args);
// Reads args[0] as the subcommand, so args must start after the family word `orderbook` or `book`.
// Empty args are accepted.
CommandResult run_orderbook_command(const Context& ctx, Args args);
CommandResult run_registry_command(const Context& ctx, Args args);
CommandResult run_balance_command(const Context& ctx, Args args);
CommandResult run_wallet_command(const Context& ctx, Args args);
CommandResult run_flash_command(const Context& ctx, Args args);
CommandResult run_route_command(const Context& ctx, Args args);
CommandResult run_aifee_command(const Context& ctx, Args args);
CommandResult run_migrate_command(const Context& ctx, Args args);

}  // namespace vmr
