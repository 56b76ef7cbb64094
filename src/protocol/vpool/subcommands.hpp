// The subcommands of `vmr vpool`: one row each, its words, its handler and its lines of the usage
// text, which is generated from the rows.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& vpool_subcommands();

// The whole usage text of `vmr vpool`.
std::string vpool_usage_text();

}  // namespace vmr
