// `vmr farm fund <farm> <amount>`: reward tokens from the signer's account into the farm's reward
// vault, as a plain token transfer.
#include <fmt/format.h>

#include <string>

#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/std_instructions.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/farm.hpp"
#include "protocol/farm/tx_steps.hpp"

namespace vmr {

CommandResult farm_fund(Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Farm address and amount required\n"
        "Usage: vmr farm fund <farm> <amount>\n"
        "  Transfers reward tokens from your wallet to the farm's reward vault.\n");
    return fail(Error::MissingArgument);
  }
  auto farm = parse_farm_address(words[0]);
  if (!farm) return fail(farm.error());
  auto amount = parse_farm_amount(words[1], "fund amount");
  if (!amount) return fail(amount.error());
  auto options = scan_farm_tx_options(words, 2);
  if (!options) return fail(options.error());
  auto tx = open_farm_tx(*farm, *options, print_error_no_keypair);
  if (!tx) return fail(tx.error());
  // The source is the signer's own account of the reward token.
  auto accounts = derive_farm_reward_accounts(*tx);
  if (!accounts) return fail(accounts.error());
  const Pubkey& source = accounts->user_account;

  std::string preview = fmt::format(
      "\n=== FUND FARM REWARD VAULT ===\nFarm:         {}\nReward Mint:  {}\nReward Vault: {}\n"
      "Source ATA:   {}\nAmount:       {}\n",
      words[0], to_base58(tx->account.reward_mint), to_base58(accounts->vault), to_base58(source),
      *amount);
  if (options->dry_run) preview += "Mode:         DRY RUN\n";
  preview += "\n";
  stderr_write(preview);

  // Without a source account there is no balance to check; the transfer then fails on chain.
  if (auto balance = fetch_token_account_amount(tx->session.client, source)) {
    if (*balance < *amount) {
      eprint("Error: Insufficient reward token balance. Have {}, need {}\n", *balance, *amount);
      return fail(Error::InvalidArgument);
    }
    eprint("Source balance: {}\n", *balance);
  }

  Instruction ix;
  build_token_transfer_ix(ix, source, accounts->vault, tx->session.signer.pubkey, *amount);
  if (auto sent =
          send_farm_transaction(tx->session, std::span(&ix, 1), *options, kFarmFundComputeUnits);
      !sent) {
    return sent;
  }
  eprint("Farm reward vault funded with {} tokens.\n", *amount);
  return {};
}

}  // namespace vmr
