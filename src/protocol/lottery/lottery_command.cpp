// `vmr lottery`: picks the subcommand and holds the family's usage text.
#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/lottery/subcommands.hpp"
#include "protocol/protocol.hpp"

namespace vmr {
namespace {

// The raw string opens on the title's own line and closes after a newline, so it prints without a
// leading blank line and needs no newline added.
constexpr std::string_view kLotteryUsage = R"(Lottery Commands - LP token lottery system

USAGE:
    vmr lottery <subcommand> [options]

SUBCOMMANDS:
    help                      This text
    list                      List active lotteries
    show <lottery>            Show lottery details
    create <pool> <price> <duration>  Create lottery for pool
    enter <lottery> <tickets> Enter lottery with tickets
    draw <lottery>            Draw lottery winner (authority only)
    claim <lottery>           Claim lottery prize (winner only)
    derive <pool>             (lotteries are not PDAs; use list)

EXAMPLES:
    vmr lottery list
    vmr lottery show 7xK...abc
    vmr lottery create <pool> 1000000000 3600
    vmr lottery enter <lottery> 5
    vmr lottery draw <lottery>
    vmr lottery claim <lottery>
    vmr lottery derive <pool>
)";

// Pairs a word with its handler. The handler gets only the arguments after that word.
struct Subcommand {
  std::string_view word;
  CommandResult (*run)(Args);
};

// Compared in this order.
constexpr std::array kSubcommands = {
    Subcommand{"list", lottery_list},     Subcommand{"show", lottery_show},
    Subcommand{"create", lottery_create}, Subcommand{"enter", lottery_enter},
    Subcommand{"draw", lottery_draw},     Subcommand{"claim", lottery_claim},
    Subcommand{"derive", lottery_derive},
};

void print_lottery_usage() { stderr_write(kLotteryUsage); }

}  // namespace

CommandResult run_lottery_command(Args args) {
  // With no subcommand the usage is shown and a default result returned, not the InvalidArgument
  // failure that an unknown word gets.
  if (args.empty()) {
    print_lottery_usage();
    return {};
  }
  const std::string_view word = args[0];
  for (const auto& sub : kSubcommands) {
    // For "enter X 5" the handler sees "X 5". For a word alone it sees an empty span, so each
    // handler has to cope with missing arguments itself.
    if (word == sub.word) return sub.run(args.subspan(1));
  }
  if (word == "help" || word == "--help" || word == "-h") {
    print_lottery_usage();
    return {};
  }
  // The unknown word is named before the usage, so the reason comes ahead of the long text.
  eprint("Unknown lottery subcommand: {}\n", word);
  print_lottery_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
