// Entry points of the protocol feature command families.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_farm_command(Args args);
CommandResult run_vpool_command(Args args);
CommandResult run_market_command(Args args);
CommandResult run_lottery_command(Args args);
CommandResult run_cl_command(Args args);
CommandResult run_gov_command(Args args);
CommandResult run_ml_command(Args args);
CommandResult run_orderbook_command(Args args);
CommandResult run_registry_command(Args args);
CommandResult run_balance_command(Args args);
CommandResult run_wallet_command(Args args);
CommandResult run_flash_command(Args args);
CommandResult run_route_command(Args args);
CommandResult run_aifee_command(Args args);
CommandResult run_migrate_command(Args args);

}  // namespace vmr
