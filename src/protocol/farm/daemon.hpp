// `vmr farm daemon [args]`: the farming daemon, a separate program beside the running executable.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult farm_daemon(const Context& ctx, Args words);

}  // namespace vmr
