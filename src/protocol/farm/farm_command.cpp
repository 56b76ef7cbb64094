// `vmr farm`: subcommand dispatch and the family's usage text.
#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/farm/farm.hpp"
#include "protocol/protocol.hpp"

namespace vmr {
namespace {

// Written exactly as it stands, starting at "USAGE:" with no blank line before it. The text is
// separate from kSubcommands, so a new subcommand needs an entry in both. The defaults for create
// (1000000 and 30 days) repeat constants in create.cpp and must change with them.
constexpr std::string_view kFarmUsage = R"(USAGE:
    vmr farm <subcommand> [options]

SUBCOMMANDS:
    list                   List all active farms
        --pool <address>   Filter by pool address

    create <pool> <reward_mint>  Create farming period for pool
        --rate <amount>    Reward rate (tokens per second, default: 1000000)
        --start <epoch>    Start time as Unix epoch (default: now)
        --end <epoch>      End time as Unix epoch (default: now + 30 days)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    show <farm>            Show farm details

    stake <farm> <amount>  Stake LP tokens in farm
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    unstake <farm> <amount>  Unstake LP tokens from farm
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    claim <farm>           Claim farming rewards
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    positions <wallet>     Show user's farming positions

    lock <farm> <amount> <duration>  Lock LP tokens for bonus rewards
        <duration>         Lock duration in seconds
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    claim-unlocked <farm>  Claim LP tokens after lock expires
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    fund <farm> <amount>   Fund farm reward vault with tokens
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    daemon [args]          Start automated farming daemon
        See: velmor-daemon --help for daemon options

EXAMPLES:
    vmr farm list
    vmr farm show <farm-address>
    vmr farm stake <farm> 1000000000
    vmr farm unstake <farm> 500000000
    vmr farm claim <farm>
    vmr farm positions <wallet>
    vmr farm fund <farm> 1000000000  # Fund reward vault with 1B tokens
    vmr farm lock <farm> 1000000000 604800  # Lock 1B tokens for 7 days
    vmr farm claim-unlocked <farm>
)";

// One row of the dispatch table: the word typed after `vmr farm` and the function that takes over
// from there.
struct Subcommand {
  std::string_view word;
  // Receives the words after its own subcommand word, so its first positional is at index 0: for
  // `fund F 5` the handler sees F at 0 and 5 at 1.
  CommandResult (*handler)(Args);
};

// Compared in this order against the first word, byte for byte.
constexpr std::array<Subcommand, 11> kSubcommands = {{
    {"list", farm_list},
    {"create", farm_create},
    {"show", farm_show},
    {"stake", farm_stake},
    {"unstake", farm_unstake},
    {"claim", farm_claim},
    {"positions", farm_positions},
    {"lock", farm_lock},
    {"claim-unlocked", farm_claim_unlocked},
    {"fund", farm_fund},
    {"daemon", farm_daemon},
}};

}  // namespace

// Has external linkage, unlike the text it prints, so code outside this file can show the same
// usage. It writes to stderr even when help was asked for.
void print_farm_usage() { stderr_write(kFarmUsage); }

// Routes on the first word alone and returns the handler's result unchanged, so each subcommand
// decides its own error code and messages.
CommandResult run_farm_command(Args args) {
  // A bare `vmr farm` counts as a request for help and succeeds. The check must come before
  // args[0], which needs at least one word.
  if (args.empty()) {
    print_farm_usage();
    return {};
  }
  const std::string_view word = args[0];
  // The match is exact and case-sensitive: "List" matches no row and ends in the refusal below.
  for (const Subcommand& s : kSubcommands) {
    // With a single word the rest is an empty span, so a handler must check for missing
    // positionals itself, as farm_fund does.
    if (s.word == word) return s.handler(args.subspan(1));
  }
  // Tested after the table, so a row named "help" would take precedence. Only the first word
  // counts here: in `stake F --help` the option goes to the stake handler.
  if (word == "help" || word == "--help") {
    print_farm_usage();
    return {};
  }
  {
    // One lock spans the three writes so that the line comes out whole. The block releases it
    // before print_farm_usage writes to stderr on its own.
    StderrLock lock;
    lock.write("Unknown farm subcommand: ");
    lock.write(word);
    lock.write("\n");
  }
  // The same text as for help, but here it accompanies a failure, so a mistyped subcommand does
  // not look like success to a script.
  print_farm_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
