// The subcommands of `vmr farm`: one row each, its word, its handler and its lines of the usage
// text, which is generated from the rows.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& farm_subcommands();

// The whole usage text of `vmr farm`.
std::string farm_usage_text();

}  // namespace vmr
