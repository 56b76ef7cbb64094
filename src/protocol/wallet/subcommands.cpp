// `vmr wallet`: the encrypted multi-wallet store, bundles of its wallets, and transfers from them.
#include <array>

#include "core/command.hpp"
#include "protocol/wallet/bundle.hpp"
#include "protocol/wallet/queries.hpp"
#include "protocol/wallet/store_commands.hpp"
#include "protocol/wallet/transfers.hpp"
#include "protocol/wallet/wallet.hpp"

namespace vmr {
namespace {

// clang-format off
const std::array<Subcommand, 19> kWalletRows = {{
    {.words = {"show"}, .handler = wallet_show,
     .section = "QUERY COMMANDS:\n",
     .usage = "    show <address>              Show wallet address and SOL balance\n"},
    {.words = {"balances"}, .handler = wallet_balances, .section = {},
     .usage = "    balances <address>          Show all token balances\n"},
    {.words = {"lp-positions"}, .handler = wallet_lp_positions, .section = {},
     .usage = "    lp-positions <address>      Show LP token positions with values\n"},
    {.words = {"portfolio"}, .handler = wallet_portfolio, .section = {},
     .usage = "    portfolio <address>         Show aggregated portfolio summary\n"},
    {.words = {"derive-ata"}, .handler = wallet_derive_ata, .section = {},
     .usage = "    derive-ata <wallet> <mint>  Derive Associated Token Account address\n\n"},
    {.words = {"create"}, .handler = wallet_create,
     .section = "WALLET MANAGEMENT:\n",
     .usage = "    create <label> [password]       Create a new HD wallet (BIP-39)\n"},
    {.words = {"import-file"}, .handler = wallet_import_file, .section = {},
     .usage = "    import-file <path> <label> [pw] Import from Solana keypair JSON file\n"},
    {.words = {"import-mnemonic"}, .handler = wallet_import_mnemonic, .section = {},
     .usage = "    import-mnemonic <label> [pw]    Import from BIP-39 mnemonic (stdin)\n"},
    {.words = {"list"}, .handler = wallet_list, .section = {},
     .usage = "    list                            List all wallets in store\n"},
    {.words = {"switch"}, .handler = wallet_switch, .section = {},
     .usage = "    switch <label|index>            Switch active wallet\n"},
    {.words = {"delete"}, .handler = wallet_delete, .section = {},
     .usage = "    delete <label>                  Delete wallet from store\n"},
    {.words = {"rename"}, .handler = wallet_rename, .section = {},
     .usage = "    rename <old-label> <new-label>  Rename a wallet\n\n"},
    {.words = {"send"}, .handler = wallet_send,
     .section = "SEND:\n",
     .usage = "    send <to> <amount> [--token <mint>]  Send SOL or tokens\n"},
    {.words = {"send-all"}, .handler = wallet_send_all, .section = {},
     .usage = R"(    send-all <to> [--token <mint>]       Send the whole balance
      a recipient with no account is refused; add --new-recipient for a fresh wallet

)"},
    {.words = {"staking"}, .handler = wallet_staking, .section = {}, .usage = {}},
    {.words = {"claim"}, .handler = wallet_claim, .section = {}, .usage = {}},
    {.words = {"activity"}, .handler = wallet_activity, .section = {}, .usage = {}},
    {.words = {"distribute"}, .handler = run_wallet_distribute, .section = {}, .usage = {}},
    {.words = {"bundle"}, .handler = wallet_bundle,
     .section = "BUNDLES (groups of wallets):\n",
     .usage = R"(    bundle create <name> <count> [--fund <amount>] [--password <pw>]
    bundle list [--password <pw>]
    bundle consolidate <name> [--to <label>] [--password <pw>]
                                    Sweep a bundle into one wallet

)"},
}};
// clang-format on

constexpr std::string_view kWalletUsageHead = R"(wallet - Wallet operations

USAGE:
    vmr wallet <subcommand> [options]

)";

// The head and the rows' usage text each bring their own blank lines, and the bundle row ends with
// one, so this block starts straight at its heading. In the import-file example the third word
// fills the optional [pw] place of that row. The send example names no --token, so its 0.5 is an
// amount of SOL, and its address is shortened for display.
constexpr std::string_view kWalletUsageTail = R"(EXAMPLES:
    vmr wallet create "my-wallet"
    vmr wallet import-file ~/.config/solana/id.json "main" "tulvek"
    vmr wallet list
    vmr wallet switch "main"
    vmr wallet send 11111...1111 0.5
)";

// Ties the head, the rows and the tail together for the wallet family. Only the first row of a
// group carries a section heading, so moving that row moves the heading with it. The rows for
// staking, claim, activity and distribute have a handler but empty usage text. The array size 19
// is written by hand: a row more than that does not compile, while a size larger than the list
// leaves value-initialised rows at the end.
const SubcommandTable kWalletTable{.family = "wallet",
                                   .rows = kWalletRows,
                                   .usage_head = kWalletUsageHead,
                                   .usage_tail = kWalletUsageTail};

}  // namespace

// Hands out a reference to the one constant table, which lives as long as the program, so a caller
// may keep it without copying.
const SubcommandTable& wallet_subcommands() { return kWalletTable; }

// Passes on the words with the subcommand still in front, since the table is matched against it.
// For `vmr wallet send <to> 0.5` the handler wallet_send then finds the address in words[0] and
// the amount in words[1]. A new subcommand needs a row in kWalletRows and no change here.
CommandResult run_wallet_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, kWalletTable);
}

}  // namespace vmr
