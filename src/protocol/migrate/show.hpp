// `vmr migrate show <address>` and `vmr migrate list`.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_show(const Context& ctx, Args words);
CommandResult migrate_list(const Context& ctx, Args words);

}  // namespace vmr
