// `vmr cl`: the concentrated-liquidity commands.
#include <string_view>

#include "core/output.hpp"
#include "protocol/cl/subcommands.hpp"
#include "protocol/cl/usage.hpp"
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_cl_command(Args args) {
  // A bare `vmr cl` counts as a request for help and succeeds, while an unknown word prints the
  // same usage and fails.
  if (args.empty()) {
    print_cl_usage();
    return {};
  }
  const std::string_view word = args[0];
  // The whole list is passed on, so args[0] is still the subcommand word inside each handler.
  if (word == "init") return cl_init(args);
  if (word == "mint") return cl_mint(args);
  if (word == "burn") return cl_burn(args);
  if (word == "collect") return cl_collect(args);
  if (word == "swap") return cl_swap(args);
  if (word == "help" || word == "--help") {
    print_cl_usage();
    return {};
  }
  eprint("Unknown cl subcommand: {}\n", word);
  print_cl_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
