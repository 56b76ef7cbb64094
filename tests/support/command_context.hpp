// The Context of a command run in-process (tests only), as the entry point makes it for
// `vmr --rpc-url <url> --keypair <path> ...`: the flags given, everything else from the environment
// and the built-in defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/context.hpp"
#include "core/global_flags.hpp"
#include "core/settings.hpp"

namespace vmr::testing {

inline Context command_context(std::optional<std::string_view> rpc_url = std::nullopt,
                               std::optional<std::string_view> keypair_path = std::nullopt) {
  GlobalFlags flags;
  flags.rpc_url = rpc_url;
  flags.keypair_path = keypair_path;
  return Context{load_config(flags)};
}

// The same Context with every setting, the configuration's variables included, taken from
// `settings` and none from the environment.
inline Context command_context_with(const Settings& settings,
                                    std::optional<std::string_view> rpc_url = std::nullopt,
                                    std::optional<std::string_view> keypair_path = std::nullopt) {
  GlobalFlags flags;
  flags.rpc_url = rpc_url;
  flags.keypair_path = keypair_path;
  return Context{load_config(flags, settings), std::string(), settings};
}

// `ctx` with its clock standing at `now_ms` and a sleeper that returns at once: a command whose
// waits cost nothing and whose texts carry the same time every run.
inline Context with_still_time(Context ctx, int64_t now_ms) {
  ctx.set_clock([now_ms] { return now_ms; }).set_sleeper([](uint64_t) {});
  return ctx;
}

}  // namespace vmr::testing
