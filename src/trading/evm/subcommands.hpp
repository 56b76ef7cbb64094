// The `vmr rh` family: its table of subcommands and its usage text, which names the launchpad's
// address from its setting.
#pragma once

#include <span>
#include <string>

#include "core/command.hpp"

namespace vmr::evm {

// The family's subcommand rows, in the order they are compared.
std::span<const Subcommand> rh_subcommand_rows();

// The whole usage text of `vmr rh`.
std::string rh_usage_text(const Settings& settings);

}  // namespace vmr::evm
