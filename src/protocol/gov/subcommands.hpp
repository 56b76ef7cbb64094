// The `governance` family's subcommand table: the words, their handlers and the usage text they
// make up.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

const SubcommandTable& gov_subcommands();

// The whole usage text, as `vmr gov help` prints it.
std::string gov_usage_text();

}  // namespace vmr
