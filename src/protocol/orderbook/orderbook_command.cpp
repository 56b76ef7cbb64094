// `vmr orderbook` / `vmr book`: picks the subcommand by its first word.
#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/orderbook/commands.hpp"
#include "protocol/orderbook/usage.hpp"
#include "protocol/protocol.hpp"

namespace vmr {
namespace {

struct Subcommand {
  std::string_view word;
  CommandResult (*handler)(Args);
};

constexpr std::array<Subcommand, 6> kSubcommands = {{
    {"list", orderbook_list},
    {"init", orderbook_init},
    {"place", orderbook_place},
    {"cancel", orderbook_cancel},
    {"fill", orderbook_fill},
    {"show", run_orderbook_show},
}};

}  // namespace

CommandResult run_orderbook_command(Args args) {
  // Must come before args[0] is read. The bare command prints the help and counts as success.
  if (args.empty()) {
    print_orderbook_help();
    return {};
  }
  const std::string_view word = args[0];
  // Only the first word is tested, so a help flag after a subcommand is passed on to its handler.
  if (word == "help" || word == "--help" || word == "-h") {
    print_orderbook_help();
    return {};
  }
  for (const Subcommand& sub : kSubcommands) {
    // Words must match exactly. The handler gets what follows the subcommand, which may be
    // nothing.
    if (sub.word == word) return sub.handler(args.subspan(1));
  }
  eprint("Unknown orderbook subcommand: {}\nRun 'vmr orderbook help' for usage.\n", word);
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
