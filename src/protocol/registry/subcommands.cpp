/*
 * Routes the words after `vmr registry` to their handlers and builds the family's usage text. One
 * table of rows drives both: each row joins the accepted words, the handler and a piece of help,
 * so dispatch and help stay in step. The entry point first checks the leading word against the
 * rows, answers an unknown one itself, and leaves the rest to run_subcommand.
 */
#include "protocol/registry/subcommands.hpp"

#include <array>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"
#include "protocol/registry/registry.hpp"

namespace vmr {
namespace {

// The text is built from the same table that holds this handler, so a new row shows up in the help
// without a change here. It goes to stderr and the command succeeds.
CommandResult registry_help(const Context&, Args) {
  stderr_write(registry_usage_text());
  return {};
}

// clang-format off
const std::array<Subcommand, 6> kRegistryRows = {{
    {.words = {"init"},
     .handler = registry_init,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    init                   Initialize global registry (one-time)
        --keypair <path>   Authority keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"register"},
     .handler = registry_register,
     .usage = R"(    register <pool>        Add a pool to the registry
        --keypair <path>   Authority keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"unregister"},
     .handler = registry_unregister,
     .usage = R"(    unregister <pool>      Remove a pool from the registry
        --keypair <path>   Authority keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"list"},
     .handler = registry_list,
     .usage = R"(    list                   List registered pools
        --limit <n>        Max pools to show (default: 50)
        --offset <n>       Start offset (default: 0)

)"},
    {.words = {"transfer-auth"},
     .handler = registry_transfer_auth,
     .usage = R"(    transfer-auth          Hand the registry authority over (two steps)
        --new-authority <pubkey>  New authority (starts the transfer)
        --keypair <path>   Current authority keypair
        --complete         Complete pending transfer (signer = new authority)
        --cancel           Cancel pending transfer
        --dry-run          Simulate without sending

)"},
    {.words = {"help", "--help", "-h"},
     .handler = registry_help,
     .usage = R"(    help                   Show this help

)"},
}};
// clang-format on

constexpr std::string_view kRegistryUsageHead =
    R"(Pool Registry - the canonical on-chain enumeration of all Velmor pools,
for indexers, UIs and aggregators.

USAGE:
    vmr registry <subcommand> [options]

)";

constexpr std::string_view kRegistryUsageTail = R"(EXAMPLES:
    vmr registry init --keypair authority.json
    vmr registry register <pool> --keypair authority.json
    vmr registry unregister <pool> --keypair authority.json
    vmr registry list --limit 20 --offset 40
    vmr registry transfer-auth --new-authority <pubkey> --keypair authority.json
    vmr registry transfer-auth --complete --keypair new_auth.json
    vmr registry transfer-auth --cancel --keypair authority.json

NOTES:
    - Only registry authority can register/unregister pools
    - Authority transfer uses 2-step commit-reveal pattern
    - Registry stores up to 1000 pools
)";

// Compares the whole word, case included, with each spelling in each row, so "help", "--help" and
// "-h" all match the last row.
bool is_subcommand_word(std::string_view word) {
  for (const Subcommand& row : kRegistryRows) {
    for (std::string_view w : row.words) {
      // The empty test keeps an empty argument from matching an empty entry in a row's word list.
      if (!w.empty() && w == word) return true;
    }
  }
  return false;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const SubcommandTable& registry_subcommands() {
  static const SubcommandTable table{"registry", kRegistryRows, kRegistryUsageHead,
                                     kRegistryUsageTail};
  return table;
}

std::string registry_usage_text() { return subcommand_usage_text(registry_subcommands()); }

// With no words at all the check below is skipped and run_subcommand decides what happens. A known
// first word is passed on still in place, because run_subcommand needs it to pick the row.
CommandResult run_registry_command(const Context& ctx, Args args) {
  // An unknown word points at the help rather than printing it whole.
  if (!args.empty() && !is_subcommand_word(args[0])) {
    eprint("Unknown registry subcommand: {}\n", shown_word(args[0]));
    stderr_write("Run 'vmr registry help' for usage.\n");
    // The suggestion is drawn from the same rows that the word just failed to match.
    print_subcommand_suggestion("registry", args[0], registry_subcommands().rows);
    return fail(Error::InvalidArgument);
  }
  return run_subcommand(ctx, args, registry_subcommands());
}

}  // namespace vmr
