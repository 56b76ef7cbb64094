/*
 * Connects the words after `vmr rh` to their handlers. run_rh_command builds a SubcommandTable
 * from the fixed rows and hands it to run_subcommand with the caller's context and arguments. The
 * help text comes from the same table, so a row added to kRows serves both dispatch and usage. The
 * rows and the usage head are constants, while the tail contains a setting and is therefore put
 * together anew on each call; the table receives it as a view, so the string has to live as long
 * as the table is used.
 */
#include "trading/evm/subcommands.hpp"

#include <array>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "trading/evm/commands.hpp"
#include "trading/trading.hpp"

namespace vmr {
namespace evm {
namespace {

// Writes to stderr, so stdout stays empty. The argument words are ignored, and the result is the
// same default one that a completed trade returns.
CommandResult rh_help(const Context& ctx, Args) {
  stderr_write(rh_usage_text(ctx.settings()));
  return {};
}

// clang-format off
const std::array<Subcommand, 7> kRows = {{
    {.words = {"help", "--help"}, .handler = rh_help,
     .usage = "    vmr rh help                                this text\n"},
    {.words = {"send"}, .handler = rh_send,
     .usage = "    vmr rh send <count> [options]              generate on-chain traffic (self-transfers)\n"},
    {.words = {"launches", "list"}, .handler = rh_launches,
     .usage = "    vmr rh launches                            list live Velmor launchpad coins (feed)\n"},
    {.words = {"info"}, .handler = rh_info,
     .usage = "    vmr rh info <vpId>                         read a coin's bonding state (vpoolInfo)\n"},
    {.words = {"create"}, .handler = rh_create,
     .usage = "    vmr rh create <name> <symbol> [opts]       LAUNCH a new coin (createVPool)\n"},
    {.words = {"buy"}, .handler = rh_buy,
     .usage = "    vmr rh buy  <vpId> <usdg> [opts]           approve USDG + buy on the bonding curve\n"},
    {.words = {"sell"}, .handler = rh_sell,
     .usage = "    vmr rh sell <vpId> <tokens> [opts]         sell virtual tokens back to the curve\n"},
}};
// clang-format on

constexpr std::string_view kUsageHead = R"(vmr rh — the Velmor launchpad on Robinhood Chain

USAGE:
)";

// Between the command lines and the launchpad's address.
constexpr std::string_view kLaunchpadHead = R"(
LAUNCHPAD:
    Robinhood Chain (EVM 4663) bonding-curve launchpad: a diamond contract, owned by an
    ordinary account, at )";

// Opens with the full stop that ends the sentence kLaunchpadHead leaves open after "at ", so the
// address goes between the two with nothing added.
constexpr std::string_view kLaunchpadTail = R"(. Quote = USDG.
    A coin is named by its vpId (0x + 64 hex); `vmr rh launches` lists them.
    Amounts are human decimals: buy 5 = 5 USDG, sell 1 = 1 token; 0.5 and 1.25 work too.
    Transactions are signed here (rh_sign, EIP-1559) and submitted through JSON-RPC.

    trade opts: --decimals <n>    token decimals (normally detected on chain via vpoolMeta)
                --min-out <amt>   least to receive (default: near zero; the chain has no
                                  public mempool)
                --dry-run         estimate gas only: nothing is signed or spent
                --rpc <url>       JSON-RPC endpoint (default: the Velmor proxy)
                --key-env <NAME>  key variable (default RH_DEPLOYER_KEY, then RH_PRIVATE_KEY)
)";

// The newline right after the opening parenthesis is part of the text: it leaves a blank line
// after the trade options, which already end in a newline.
constexpr std::string_view kSecondBlock = R"(
    create opts: --grad-target <usdg> (default 10000), --decimals <0-18> (default 0),
               --base <n> (default 8), --slope <n> (default 42),
               --expiry-secs <n> (0=1h), --vpid <0x..>, --quote <0x..> (default USDG).

EXAMPLES:
    vmr rh launches
    vmr rh info 0x<vpId>
    vmr rh create MyCoin MYC --grad-target 5000 --dry
    vmr rh buy 0x<vpId> 5 --dry-run
    vmr rh buy 0x<vpId> 5
    vmr rh sell 0x<vpId> 1000

    The Solana launchpad and AMM are `vmr vpool` and `vmr pool`.

SEND:
    Real EIP-1559 self-transfers on Robinhood Chain, signed natively (no browser), for
    on-chain traffic and latency samples.
        --to <0x..>       recipient (default: self)
        --value <wei>     value per transfer (default 0)
        --rpc <url>       JSON-RPC endpoint (default: the Velmor proxy)
        --gas-mult <n>    max fee = gas price x n (default 2)
        --delay-ms <n>    pause between sends (default 650: under the free tier's 100
                          requests a minute)
        --key-env <NAME>  key variable (default RH_DEPLOYER_KEY, then RH_PRIVATE_KEY)

    vmr rh send 1000
    vmr rh send 500 --delay-ms 200 --rpc https://rpc.example/<key>
)";

// The usage text after the rows, which names the launchpad from its setting.
std::string usage_tail(const Settings& settings) {
  std::string text(kLaunchpadHead);
  // The setting is inserted as it stands, without being parsed as an address, so the help can
  // still be printed when a trade would refuse the value.
  text += settings.value(Setting::RhLaunchpadAddress);
  text += kLaunchpadTail;
  text += kSecondBlock;
  return text;
}

// Makes no copy of `tail`: the caller keeps the string behind it alive until the table is no
// longer used.
SubcommandTable rh_table(std::string_view tail) {
  return {.family = "rh", .rows = kRows, .usage_head = kUsageHead, .usage_tail = tail};
}

}  // namespace

// The span points into a namespace-scope constant, so it stays valid after the call.
std::span<const Subcommand> rh_subcommand_rows() { return kRows; }

std::string rh_usage_text(const Settings& settings) {
  // The temporary string from usage_tail lives until the end of this full expression, which covers
  // the whole call that reads it.
  return subcommand_usage_text(rh_table(usage_tail(settings)));
}

}  // namespace evm

CommandResult run_rh_command(const Context& ctx, Args args) {
  // Held in a named local because the table refers to this text for the whole run of the
  // subcommand.
  const std::string tail = evm::usage_tail(ctx.settings());
  return run_subcommand(ctx, args, evm::rh_table(tail));
}

}  // namespace vmr
