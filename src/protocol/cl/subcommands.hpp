// The `cl` family's subcommand table: the words, their handlers and the usage text they make up.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

const SubcommandTable& cl_subcommands();

// The whole usage text, as `vmr cl help` prints it.
std::string cl_usage_text();

}  // namespace vmr
