// `vmr names`: the name service's look-up.
#include <array>
#include <string>
#include <string_view>

#include "core/mirelta_endpoints.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "social/names/names.hpp"
#include "social/social.hpp"

namespace vmr {
namespace {

// The dispatcher and the usage text both take this table, so a new subcommand needs just one row
// here to be run and listed.
constexpr std::array<Subcommand, 1> kNamesRows = {{
    {.words = {"lookup"},
     .handler = names_lookup,
     .usage =
         "    vmr names lookup <name>[.mirl]   Owner, target and expiry, or \"unregistered\"\n"},
}};

constexpr std::string_view kNamesUsageHead =
    "vmr names — .mirl names on the Mirelta cluster (read-only)\n\nUSAGE:\n";

// The end of the usage text, which names the endpoints in use.
std::string names_usage_tail(const Settings& settings) {
  // The endpoint passes through redact_url before it is printed, as an RPC URL can carry an access
  // key.
  return fmt::format(
      "    vmr names help                   This text\n\n"
      "Reads {}; register a name at {} with the wallet that will own it.\n",
      redact_url(settings.value(Setting::MireltaRpcUrl)),
      settings.mirelta_address(kMireltaNamesPagePath));
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const Subcommand> names_subcommand_rows() { return kNamesRows; }

void names_print_usage(const Settings& settings) {
  const std::string tail = names_usage_tail(settings);
  stderr_write(subcommand_usage_text({"names", kNamesRows, kNamesUsageHead, tail}));
}

// The tail depends on the settings and is built for each call; the local string keeps it alive
// until run_subcommand returns.
CommandResult run_names_command(const Context& ctx, Args args) {
  const std::string tail = names_usage_tail(ctx.settings());
  return run_subcommand(ctx, args, {"names", kNamesRows, kNamesUsageHead, tail});
}

}  // namespace vmr
