// The small commands that the dispatcher runs itself.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_account_command(Args args);
CommandResult run_b58decode_command(Args args);
CommandResult run_config_command(Args args);
CommandResult run_install_command(Args args);
CommandResult run_servebin_command(Args args);
CommandResult run_web_command(Args args);

}  // namespace vmr
