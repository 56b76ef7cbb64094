// The subcommands of `vmr pool`: one row each, its words, its handler and its lines of the usage
// text, which is generated from the rows.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand). Its usage tail's `pool show` example shows the
// built-in default program id.
const SubcommandTable& pool_subcommands();

// The whole usage text of `vmr pool`.
std::string pool_usage_text();

}  // namespace vmr
