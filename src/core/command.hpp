// The shape every command handler shares: it receives the arguments after its command word
// (views into the process arguments, valid until exit) and returns success or an error.
#pragma once

#include <span>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

using Args = std::span<const std::string_view>;
using CommandResult = Result<void>;

// The handler of a command family that this build does not carry yet: one clear line, then
// CommandFailed.
CommandResult command_not_available(std::string_view family);

}  // namespace vmr
