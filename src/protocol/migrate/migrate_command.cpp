// `vmr migrate` (alias `mig`): the subcommand dispatch and the family's usage text.
#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/migrate/subcommands.hpp"
#include "protocol/protocol.hpp"

namespace vmr {
namespace {

// The literal is printed verbatim, so its indentation and line breaks are the terminal output. It
// ends at the first closing parenthesis directly followed by a double quote, so that pair can't
// appear in the text. Nothing here is generated from kSubcommands: a subcommand that is added or
// renamed needs an edit in both places.
constexpr std::string_view kMigrateUsage = R"(USAGE:
    vmr migrate <subcommand> [options]

SUBCOMMANDS:
    create <old> <new>     Create migration pool
        --type <0-12>      Migration type (default: 0)
        --start <ts>       Start time (default: now)
        --end <ts>         End time (required)
        --param0..4 <n>    Type-specific parameters
        --name <str>       Pool name (max 32 chars)
        --desc <str>       Description
        --ref-fee <bps>    Referral fee (adds REF flag)
        --ref-levels <n>   Referral levels 1-3
        --keypair <path>   Keypair file

    show <address>         Show migration pool details
    list                   List all migration pools

    deposit <pool> <amt>   Deposit new tokens (admin)
        --keypair <path>   Keypair file

    swap <pool> <amount>   Execute migration (convert tokens)
        --min-out <amt>    Minimum output (slippage protection)
        --referrer <addr>  Referrer address (credits referral reward)
        --keypair <path>   Keypair file

    claim <pool>           Claim vested migration tokens
        --keypair <path>   Keypair file

    pause <pool>           Pause migration pool (admin)
    unpause <pool>         Unpause migration pool (admin)
    close <pool>           Close pool and reclaim tokens (admin, after end time)

    auth-transfer <pool> <new_auth>  Initiate authority transfer
    auth-complete <pool>   Complete authority transfer (new auth signs)
    auth-cancel <pool>     Cancel pending authority transfer

    ref-init <pool>        Create referral link (RefLink PDA)
        --referrer <addr>  Referrer (default: own wallet)
        --parent <addr>    Parent referrer (for multi-level chains)
        --keypair <path>   Keypair file
    ref-claim <pool>       Claim accumulated referral rewards
        --keypair <path>   Keypair file
    ref-show <pool>        Show referral link details
        --referrer <addr>  Referrer to look up (default: own wallet)
    templates              List 20 migration strategy presets

  COMPOSABLE PRESALE (MigConfig Extensions):
    ext-create <new_mint>   Create MigConfig companion PDA
        --daily-mig <n>    Daily migration cap (0=unlimited)
        --daily-sol <n>    Daily SOL cap (0=unlimited)
        --supply <n>       Total token supply (0=unlimited)
        --split <c,d,l>    SOL split: creator%,dao%,lp% (must sum to 100)
        --dao <addr>       DAO treasury address
        --lp <addr>        LP accumulator address
        --tps <n>          Tokens per SOL price
        --decay <bps>      Exponential vesting rate (500=5%)
        --cooldown <hrs>   Hours between claims (default: 1)
        --dust <n>         Vesting dust threshold
        --end <ts>         Hard end time (0=until supply)
        --mint-auth        Config PDA is mint authority
        --keypair <path>   Keypair file
    seed-lp <new_mint>     Seed AMM LP pool after presale completion
        --amm-pool <addr>  AMM pool address
        --keypair <path>   Keypair file
    ext-status <new_mint>  Show MigConfig status and progress

MIGRATION TYPES:
    0  1:1 Simple         Straight 1:1 exchange
    1  Fixed Ratio        Custom numerator/denominator ratio
    2  Ratio + Fee        Ratio with fee deducted from output
    3  Vesting            New tokens vest linearly over time
    4  Time-Decay Bonus   Early migrators get bonus %
    5  Burn-and-Mint      Old tokens burned permanently
    6  Multi-Token Merge  2 old tokens -> 1 new token
    7  Capped (FCFS)      Fixed supply cap, first come first served
    8  Gated (Whitelist)  Authority co-signs each swap
    9  Per-Wallet Cap     Maximum per wallet limit
   10  Vest + Bonus       Combined vesting and early bonus
   11  Burn + Vest        Burn old tokens, vest new tokens
   12  SOL-for-Token      Pay SOL, receive tokens
)";

// The table stores plain one-argument function pointers, so the flag that tells pausing (true)
// from unpausing (false) is bound in these two small adapters.
CommandResult pause(Args words) { return run_migrate_pause_command(words, true); }
CommandResult unpause(Args words) { return run_migrate_pause_command(words, false); }
// This adapter and the two after it differ only in the action they bind, and all the
// authority-transfer work stays in one function.
CommandResult auth_transfer(Args words) {
  return run_migrate_authority_command(words, MigrationAuthorityAction::Initiate);
}
CommandResult auth_complete(Args words) {
  return run_migrate_authority_command(words, MigrationAuthorityAction::Complete);
}
CommandResult auth_cancel(Args words) {
  return run_migrate_authority_command(words, MigrationAuthorityAction::Cancel);
}

// One row of the dispatch table. A null handler is a state of its own: the word is recognised and
// gets a "not available" message, whereas a word with no row is reported as unknown. The table's
// declared size must match its rows. With too few, the spare rows would be value-initialised to an
// empty word and a null handler, which an empty first argument would match.
struct Subcommand {
  // Matched whole and case-sensitively: "Swap" or "swa" does not select "swap".
  std::string_view word;
  CommandResult (*handler)(Args);  // nullptr: known, but not in this build yet
};

// Compared in this order against the first word.
constexpr std::array<Subcommand, 19> kSubcommands = {{
    {"create", migrate_create},
    {"show", migrate_show},
    {"list", migrate_list},
    {"deposit", migrate_deposit},
    {"swap", migrate_swap},
    {"claim", migrate_claim},
    {"pause", pause},
    {"unpause", unpause},
    {"close", migrate_close},
    {"auth-transfer", auth_transfer},
    {"auth-complete", auth_complete},
    {"auth-cancel", auth_cancel},
    {"ref-init", nullptr},
    {"ref-claim", nullptr},
    {"ref-show", nullptr},
    {"templates", migrate_templates},
    {"ext-create", nullptr},
    {"seed-lp", nullptr},
    {"ext-status", nullptr},
}};

}  // namespace

// Defined outside the unnamed namespace, so it has external linkage and can be called from other
// source files.
void print_migrate_usage() { stderr_write(kMigrateUsage); }

// Dispatches on the first word: the table is tried first, then the help words, and what is left is
// an error. The chosen handler's result is returned unchanged, so its error becomes the command's
// error.
CommandResult run_migrate_command(Args args) {
  // A bare `vmr migrate` counts as a request for help and succeeds. The check must stay ahead of
  // args[0], which needs at least one word.
  if (args.empty()) {
    print_migrate_usage();
    return {};
  }
  const std::string_view word = args[0];
  for (const Subcommand& s : kSubcommands) {
    if (s.word != word) continue;
    // Must precede the call below, since calling through a null pointer is undefined. The result
    // is CommandFailed, not InvalidArgument, because the word itself was right.
    if (s.handler == nullptr) {
      eprint("Error: 'vmr migrate {}' is not available in this build yet\n", word);
      return fail(Error::CommandFailed);
    }
    // Drops the subcommand word, so handlers count from their own first argument: `swap P 100`
    // reaches the handler as `P 100`. With `swap` alone the handler gets an empty span and has to
    // check the length itself.
    return s.handler(args.subspan(1));
  }
  // Reached only when no row matched, so a row named "help" would take precedence. Only the first
  // word is tested: in `swap --help` the option goes to the swap handler.
  if (word == "help" || word == "--help") {
    print_migrate_usage();
    return {};
  }
  // The offending word is printed before the long usage text. Unlike the help paths, which show
  // the same text, this one returns a failure, so a caller can tell a typo from a help request.
  eprint("Unknown migrate subcommand: {}\n", word);
  print_migrate_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
