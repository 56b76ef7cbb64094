// The subcommands of `vmr registry` (also `vmr reg`). Each takes the words after its subcommand
// word: its positional word first where it has one, then its options.
#pragma once

#include <string>

#include "core/command.hpp"

namespace vmr {

// The family's table (see run_subcommand).
const SubcommandTable& registry_subcommands();

CommandResult registry_init(const Context& ctx, Args words);
CommandResult registry_register(const Context& ctx, Args words);
CommandResult registry_unregister(const Context& ctx, Args words);
CommandResult registry_list(const Context& ctx, Args words);
CommandResult registry_transfer_auth(const Context& ctx, Args words);

// The whole usage text, as `vmr registry help` prints it.
std::string registry_usage_text();

}  // namespace vmr
