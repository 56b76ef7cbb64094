// The commit-reveal farming vpool subcommands: finit creates a graduated pool's farm state and
// links it to the pool's AMM pool; farm-commit records the commitment of a secret; farm-reveal
// discloses it with the winners' token accounts. Each receives the words after its subcommand
// word.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult vpool_finit(const Context& ctx, Args words);
CommandResult vpool_farm_commit(const Context& ctx, Args words);
CommandResult vpool_farm_reveal(const Context& ctx, Args words);

}  // namespace vmr
