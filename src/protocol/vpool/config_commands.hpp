// The administrative vpool subcommands: init-global, init-pcfg, upd-pcfg and withdraw-fee. Each
// receives the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_init_global(Args words);
CommandResult vpool_init_pcfg(Args words);
CommandResult vpool_upd_pcfg(Args words);
CommandResult vpool_withdraw_fee(Args words);

}  // namespace vmr
