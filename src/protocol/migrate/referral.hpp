// The referral-link subcommands of `vmr migrate`: ref-init, ref-claim and ref-show; each receives
// the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_ref_init(Args words);
CommandResult migrate_ref_claim(Args words);
CommandResult migrate_ref_show(Args words);

}  // namespace vmr
