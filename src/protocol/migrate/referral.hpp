// The referral-link subcommands of `vmr migrate`: ref-init, ref-claim and ref-show; each receives
// the words after its subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult migrate_ref_init(const Context& ctx, Args words);
CommandResult migrate_ref_claim(const Context& ctx, Args words);
CommandResult migrate_ref_show(const Context& ctx, Args words);

}  // namespace vmr
