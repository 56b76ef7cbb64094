// The small commands that the dispatcher runs itself.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult run_account_command(const Context& ctx, Args args);
CommandResult run_b58decode_command(const Context& ctx, Args args);
CommandResult run_config_command(const Context& ctx, Args args);
CommandResult run_install_command(const Context& ctx, Args args);
CommandResult run_servebin_command(const Context& ctx, Args args);
CommandResult run_web_command(const Context& ctx, Args args);

}  // namespace vmr
