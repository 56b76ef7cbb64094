// The subcommands of `vmr chan`: one row each, its words, its handler and its lines of the usage
// text, which is generated from the rows. run_chan_command (social.hpp) runs them.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& chan_subcommands();

// The whole usage text of `vmr chan`.
std::string chan_usage_text();

}  // namespace vmr
