// The administrative vpool subcommands: init-global, init-pcfg, upd-pcfg and withdraw-fee. Each
// receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_init_global(const Context& ctx, Args words);
CommandResult vpool_init_pcfg(const Context& ctx, Args words);
CommandResult vpool_upd_pcfg(const Context& ctx, Args words);
CommandResult vpool_withdraw_fee(const Context& ctx, Args words);

}  // namespace vmr
