// The subcommand tables of `vmr flash` and `vmr route`: their words, handlers and the usage texts
// they make up.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

const SubcommandTable& flash_subcommands();
const SubcommandTable& route_subcommands();

// The whole usage texts, as `vmr flash help` and `vmr route help` print them.
std::string flash_usage_text();
std::string route_usage_text();

}  // namespace vmr
