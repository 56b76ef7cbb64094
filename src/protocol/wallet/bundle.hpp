// `vmr wallet bundle`: groups of store wallets that share a bundle name, created (and funded)
// together, listed, and swept back into one wallet.
#pragma once

#include "core/command.hpp"

namespace vmr {

// The words after "bundle": create, list, consolidate, or nothing for the bundle usage.
CommandResult wallet_bundle(const Context& ctx, Args words);

}  // namespace vmr
