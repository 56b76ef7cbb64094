// `vmr governance` (also `vmr gov`): LP-token governance of a two-token pool.
#include <string_view>

#include "core/output.hpp"
#include "protocol/gov/subcommands.hpp"
#include "protocol/gov/usage.hpp"
#include "protocol/protocol.hpp"

namespace vmr {

CommandResult run_gov_command(Args args) {
  // Must precede the read of args[0], which needs at least one word.
  if (args.empty()) {
    print_gov_usage();
    return {};
  }
  const std::string_view word = args[0];
  // Handlers receive args whole, with the subcommand word still at index 0, so their options begin
  // at index 1.
  if (word == "propose") return gov_propose(args);
  if (word == "vote") return gov_vote(args);
  if (word == "execute") return gov_execute(args);
  if (word == "cancel") return gov_cancel(args);
  if (word == "help" || word == "--help") {
    print_gov_usage();
    return {};
  }
  // The unknown word is named before the usage.
  eprint("Unknown governance subcommand: {}\n", word);
  print_gov_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
