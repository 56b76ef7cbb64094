// `vmr migrate show <address>` and `vmr migrate list`.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_show(Args words);
CommandResult migrate_list(Args words);

}  // namespace vmr
