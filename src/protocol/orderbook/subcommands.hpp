// The subcommands of `vmr orderbook` (also `vmr book`) and the help text their rows assemble.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

const SubcommandTable& orderbook_subcommands();

// The whole help text, as `vmr orderbook help` prints it in one write.
std::string orderbook_usage_text();

}  // namespace vmr
