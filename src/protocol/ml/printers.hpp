// What several `ml` subcommands print alike: the refusals of a brain word.
#pragma once

#include <string_view>

#include "core/args.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kBrainAddressRequiredLine = "Error: Brain address required\n";
inline constexpr WordRefusal kBrainAddressRefusal{"Error: Invalid brain address '{word}'\n",
                                                  Error::InvalidAddress};

}  // namespace vmr
