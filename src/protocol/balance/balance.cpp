// `vmr balance <wallet> [--mint <address>]`: an address's SOL balance and the SPL Token accounts
// that hold something, optionally only those of one mint.
#include "protocol/balance/balance.hpp"

#include <optional>
#include <vector>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "protocol/wallet/balance_lines.hpp"

namespace vmr {
namespace {

constexpr uint8_t kActionBalance = 68;

constexpr std::string_view kBalanceUsage = R"(USAGE:
    vmr balance <wallet> [options]

ARGUMENTS:
    <wallet>               Wallet address to check

OPTIONS:
    --mint <address>       Filter by specific token mint

EXAMPLES:
    vmr balance 11111111111111111111111111111111
)";

constexpr OptionSpec kMintOption{"--mint", OptionKind::Value};
constexpr OptionSpec kBalanceOptions[] = {kMintOption};

}  // namespace

// The words are all checked before the configuration is read or an RPC client is made, so a
// mistyped address or option is reported without any network read.
CommandResult run_balance_command(const Context& ctx, Args args) {
  // No wallet prints the same usage as help but is still a failure, so a script that forgot the
  // argument sees an error.
  if (args.empty()) {
    print_text(kBalanceUsage);
    return fail(Error::MissingArgument);
  }
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    print_text(kBalanceUsage);
    return {};
  }
  auto owner = parse_address_word(
      args[0], {"Error: Invalid wallet address: {word}\n", Error::InvalidAddress});
  if (!owner) return fail(owner.error());
  // Every word after the wallet is checked where it stands: the first bad one is refused.
  auto scanned = scan_options(args, 1, kBalanceOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // Stays empty when --mint is absent, and then the filter further down is skipped.
  std::optional<Pubkey> mint;
  // The callback sees an empty option name for a word that no option claimed. That covers a
  // trailing --mint with no value, which gets its own message, and stray words, which also bring
  // up the usage.
  auto checked = check_scanned_words(
      *scanned, [&mint](std::string_view option, std::string_view word) -> CommandResult {
        if (option.empty() && word == kMintOption.name) {  // last, without its value
          eprint("Error: --mint needs a mint address\n");
          return fail(Error::MissingArgument);
        }
        if (option.empty()) {
          print_unknown_option(word);
          print_text(kBalanceUsage);
          return fail(Error::InvalidArgument);
        }
        auto key = pubkey_from_base58(word);
        if (!key) {
          eprint("Error: Invalid mint address: {}\n", shown_address_word(word));
          return fail(Error::InvalidAddress);
        }
        mint = *key;
        return {};
      });
  if (!checked) return checked;

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto tokens = print_balances_opening(ctx.rpc_client(*config), *owner, args[0]);
  if (!tokens) return fail(tokens.error());
  // The filter runs on the list already fetched, so a mint the wallet does not hold ends in the
  // same "No SPL token accounts found." line as an empty wallet.
  if (mint) std::erase_if(*tokens, [&](const TokenAccountEntry& e) { return e.mint != *mint; });
  if (tokens->empty()) {
    eprint("No SPL token accounts found.\n");
  } else {
    print_token_balance_table(*tokens, true);
  }
  // An empty list is no failure: the next steps are still printed and the command succeeds.
  print_next_steps(next_steps_with(kActionBalance, kSlotWallet, args[0]));
  return {};
}

}  // namespace vmr
