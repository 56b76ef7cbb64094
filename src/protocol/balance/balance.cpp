// `vmr balance <wallet> [--mint <address>]`: an address's SOL balance and the SPL Token accounts
// that hold something, optionally only those of one mint.
#include <optional>
#include <vector>

#include "core/config.hpp"
#include "core/console.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "protocol/protocol.hpp"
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

}  // namespace

CommandResult run_balance_command(const Context& ctx, Args args) {
  if (args.empty()) {
    print_text(kBalanceUsage);
    return fail(Error::MissingArgument);
  }
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    print_text(kBalanceUsage);
    return {};
  }
  auto owner = pubkey_from_base58(args[0]);
  if (!owner) {
    eprint("Error: Invalid wallet address: {}\n", args[0]);
    return fail(Error::InvalidAddress);
  }
  std::optional<Pubkey> mint;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--mint") {
      print_unknown_option(args[i]);
      print_text(kBalanceUsage);
      return fail(Error::InvalidArgument);
    }
    if (i + 1 == args.size()) {
      eprint("Error: --mint needs a mint address\n");
      return fail(Error::MissingArgument);
    }
    auto key = pubkey_from_base58(args[++i]);
    if (!key) {
      eprint("Error: Invalid mint address: {}\n", args[i]);
      return fail(Error::InvalidAddress);
    }
    mint = *key;
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto tokens = print_balances_opening(rpc_client_for(*config), *owner, args[0]);
  if (!tokens) return fail(tokens.error());
  if (mint) std::erase_if(*tokens, [&](const TokenAccountEntry& e) { return e.mint != *mint; });
  if (tokens->empty()) {
    eprint("No SPL token accounts found.\n");
  } else {
    print_token_balance_table(*tokens, true);
  }
  print_next_steps(next_steps_with(kActionBalance, kSlotWallet, args[0]));
  return {};
}

}  // namespace vmr
