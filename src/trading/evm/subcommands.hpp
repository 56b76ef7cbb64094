// The `vmr rh` family: its table of subcommands and its usage text, which names the launchpad's
// address from its setting.
#pragma once

#include <string>

namespace vmr::evm {

// The whole usage text of `vmr rh`.
std::string rh_usage_text();

}  // namespace vmr::evm
