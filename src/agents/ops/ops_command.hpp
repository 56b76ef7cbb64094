// `vmr ops`: its arguments, one frame, the watch loop and the registry view.
#pragma once

#include <cstdint>
#include <string>

#include "core/command.hpp"

namespace vmr::ops {

struct OpsArgs {
  bool registry = false;
  bool watch = false;
  uint64_t interval_s = 5;  // 5..60
  uint16_t width = 100;
  bool help = false;
};

// The words after `ops`, in any order, up to --help; unknown words are ignored. Seconds of
// --watch (a word after it that begins with a digit) or a --width that is not a number of their
// size are refused: "Error: Invalid value for <option>: '<word>'\n", InvalidArgument.
Result<OpsArgs> parse_ops_args(Args args);

// The usage text (written to standard output for --help).
std::string ops_usage_text(const Settings& settings);

// One frame of the fleet, then the local-agents block and a closing rule as a second write.
// Fails when a write fails, and after the frame when the fleet is unknown: MissingKey without a
// key, AuthenticationFailed when the service refused it, ServerUnreachable without a usable reply.
// The settings and the frame's time are those of `ctx`.
Result<void> ops_command(const Context& ctx, uint16_t width);

// The watch loop on the alternate screen: an unknown fleet is shown and fetched again at the next
// redraw. Ends only when a write fails (the normal screen is then restored and the failure
// returned) or by SIGINT or SIGTERM, which restore the normal screen too. Waits on the sleeper of
// `ctx`.
Result<void> ops_watch(const Context& ctx, uint16_t width, uint64_t interval_s);

}  // namespace vmr::ops
