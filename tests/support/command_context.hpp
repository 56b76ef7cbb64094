// The Context of a command run in-process (tests only), as the entry point makes it for
// `vmr --rpc-url <url> --keypair <path> ...`: the flags given, everything else from the environment
// and the built-in defaults.
#pragma once

#include <optional>
#include <string_view>

#include "core/context.hpp"
#include "core/global_flags.hpp"

namespace vmr::testing {

inline Context command_context(std::optional<std::string_view> rpc_url = std::nullopt,
                               std::optional<std::string_view> keypair_path = std::nullopt) {
  GlobalFlags flags;
  flags.rpc_url = rpc_url;
  flags.keypair_path = keypair_path;
  return Context{load_config(flags)};
}

}  // namespace vmr::testing
