// `vmr vpool list`, `show` and `stats`: the launches of the global virtual-pool account, one
// slot in detail, and the account's counters.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_list(const Context& ctx, Args words);
CommandResult vpool_show(const Context& ctx, Args words);
CommandResult vpool_stats(const Context& ctx, Args words);

}  // namespace vmr
